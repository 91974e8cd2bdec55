#pragma once
// The storage tests' host and bank fixtures, shared so that playback tests write their images with the same
// writers.
#include "../../storage/support/HostFixtures.h"

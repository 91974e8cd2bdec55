#pragma once
// The storage tests' bank image and record helpers, for playback tests.
#include "../../storage/support/BankTestStorage.h"

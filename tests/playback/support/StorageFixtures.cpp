// Builds the storage tests' host and bank fixtures into the playback test support.
#include "../../storage/support/BankTestStorage.cpp"
#include "../../storage/support/HostFixtures.cpp"

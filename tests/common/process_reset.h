#pragma once

namespace app::test {

// Puts every process-wide service that a test may change back to the state it has when the process
// starts: loaded configuration, credentials in memory, caches, callbacks and timers. The test main
// runs it after every test, so that the tests of one program pass in any order in one process.
void resetProcessWideServices();

}  // namespace app::test

//------------------------------------------------------------------------------
// Runs a piece of a test with the calling thread moved into a new network
// namespace, then moves it back: in there only a loopback interface exists,
// and it is down, so nothing the piece does (nor any thread it starts, which
// keeps the namespace for good) can reach another machine, whatever
// namespace the test program itself runs in. The piece runs on the calling
// thread, as the engine's calls must; the process's other threads keep their
// network.
//
// Use:
//     const bool bRan = QelTest::RunInOwnNetworkNamespace([&] { ... });
//     if (!bRan) ... // namespaces cannot be made here: the piece did not run
//------------------------------------------------------------------------------
#pragma once

#include <functional>

namespace QelTest
{

// False, without running it, when no network namespace can be made (it
// needs CAP_SYS_ADMIN).
bool RunInOwnNetworkNamespace(const std::function<void()>& fPiece);

} // namespace QelTest

#include "support/OwnNetworkNamespace.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace QelTest
{

bool RunInOwnNetworkNamespace(const std::function<void()>& fPiece)
{
    // A namespace belongs to the thread: this one's is kept to come back to.
    const int iOwn = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (iOwn < 0) return false;
    if (unshare(CLONE_NEWNET) != 0)
    {
        close(iOwn);
        return false;
    }
    fPiece();
    const bool bBack = setns(iOwn, CLONE_NEWNET) == 0;
    close(iOwn);
    if (!bBack)
    {
        // Every later test would run without a network of its own.
        fprintf(stderr, "RunInOwnNetworkNamespace: cannot return to the test's network namespace\n");
        abort();
    }
    return true;
}

} // namespace QelTest

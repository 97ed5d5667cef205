// The id of a process that has ended and been reaped: what a program killed
// earlier leaves in the names of its files. -1 when no process could start.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QelTest
{

inline pid_t EndedProcessId()
{
    const pid_t iPid = fork();
    if (iPid == 0) _exit(0);
    if (iPid < 0) return -1;
    int iStatus = 0;
    return waitpid(iPid, &iStatus, 0) == iPid ? iPid : -1;
}

} // namespace QelTest

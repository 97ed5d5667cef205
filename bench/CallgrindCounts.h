//------------------------------------------------------------------------------
// Instruction counts of a bench's own frames under callgrind: the bench runs
// itself again under valgrind with an environment variable set, the child
// dumps one set of counts per side (CALLGRIND_DUMP_STATS), and the parent
// reads each dump's instructions, in all and in one object.
//------------------------------------------------------------------------------
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace QelBench
{

// Runs the program again under callgrind with the variable set to "1", its
// dumps written to sOut.1, sOut.2 and so on; the child's exit status.
inline int RunUnderCallgrind(const char* pSelf, const char* pChildVariable, const std::string& sOut)
{
    const pid_t iChild = fork();
    if (iChild == 0)
    {
        setenv(pChildVariable, "1", 1);
        const std::string sFile = "--callgrind-out-file=" + sOut;
        execlp("valgrind", "valgrind", "--tool=callgrind", "--instr-atstart=no", "--collect-atstart=yes",
               sFile.c_str(), pSelf, (char*)nullptr);
        _exit(127);
    }
    int iStatus = 0;
    waitpid(iChild, &iStatus, 0);
    return iStatus;
}

// The instructions of a callgrind dump ("totals:" or "summary:"; -1 without
// one), and those of the object named: the first figure of each cost line
// counts for the object of its function, except the line after a call, which
// is the call's inclusive cost.
struct Instructions
{
    double fAll = -1.0, fOwn = 0.0;
};

inline Instructions InstructionsOf(const std::string& sPath, const std::string& sObject = std::string())
{
    Instructions o;
    std::ifstream oIn(sPath);
    std::string s;
    std::vector<std::string> aNames;
    bool bOwn = false, bAfterCall = false;
    while (std::getline(oIn, s))
    {
        if (s.rfind("totals:", 0) == 0 || s.rfind("summary:", 0) == 0)
        {
            o.fAll = atof(s.c_str() + s.find(':') + 1);
            continue;
        }
        const bool bObject = s.rfind("ob=", 0) == 0, bCalledObject = s.rfind("cob=", 0) == 0;
        if (bObject || bCalledObject)
        {
            // "ob=(n) name" or "cob=(n) name" names object n, "ob=(n)" refers
            // to it again; a called object's line only names it.
            std::string sName = s.substr(bObject ? 3 : 4);
            if (!sName.empty() && sName[0] == '(')
            {
                const size_t iClose = sName.find(')');
                const size_t n = (size_t)atoi(sName.c_str() + 1);
                if (aNames.size() <= n) aNames.resize(n + 1);
                if (iClose != std::string::npos && iClose + 1 < sName.size()) aNames[n] = sName.substr(iClose + 2);
                sName = aNames[n];
            }
            if (bObject) bOwn = !sObject.empty() && sName == sObject;
            continue;
        }
        if (s.rfind("calls=", 0) == 0)
        {
            bAfterCall = true;
            continue;
        }
        const char c = s.empty() ? 0 : s[0];
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '*')) continue;
        if (bAfterCall)
        {
            bAfterCall = false;
            continue;
        }
        const size_t iSpace = s.find(' ');
        if (bOwn && iSpace != std::string::npos) o.fOwn += atof(s.c_str() + iSpace + 1);
    }
    return o;
}

} // namespace QelBench

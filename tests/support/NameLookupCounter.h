// Counts the host name lookups each thread makes. The lookup functions of
// the C library are defined in NameLookupCounter.cpp, where each counts the
// call and forwards it to the library; a program links them by using this
// counter.
#pragma once

namespace QelTest
{

// Lookups made so far by the calling thread (getaddrinfo, gethostbyname,
// gethostbyname_r).
unsigned long NameLookupCount();

// The lookups the calling thread makes while the function runs.
template <typename F> unsigned long CountNameLookups(F fRun)
{
    const unsigned long iBefore = NameLookupCount();
    fRun();
    return NameLookupCount() - iBefore;
}

} // namespace QelTest

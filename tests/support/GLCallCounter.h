// Counts the OpenGL ES calls of this program. The entry points the graphics
// back end uses for state, streams and draws are defined in
// GLCallCounter.cpp, where each counts the call and forwards it to the
// driver; a program links them by using this counter (the tests) or by
// compiling that file in (the draw bench).
#pragma once

namespace QelTest
{

// GL calls made so far by this program through the counted entry points;
// with a name, the calls of that entry point alone.
unsigned long long GLCallCount();
unsigned long long GLCallCount(const char* pEntryPoint);

// The calls made while the function runs.
template <typename F> unsigned long long CountGLCalls(F fRun)
{
    const unsigned long long iBefore = GLCallCount();
    fRun();
    return GLCallCount() - iBefore;
}

} // namespace QelTest

// Each entry point below replaces the driver's in the program that links it:
// it counts the call, then forwards it to the next definition (the driver's).
#include "support/GLCallCounter.h"

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace
{
// Counts OpenGL ES calls by standing in front of the driver: a wrapper made with QEL_COUNTED adds
// one to this total and one to its own slot, then passes the call to the next definition of that
// name. The two GLCallCount overloads read the counts back, either the total or one slot found by
// name. The total does not depend on a slot, so it stays complete even for a wrapper that got
// none. The counters are atomic, so calls from several threads are not lost.
std::atomic<unsigned long long> iCalls{0};

// Each entry point's own count, found by its name.
struct EntryPoint
{
    const char* pName;
    // Starts at zero because the array has static storage.
    std::atomic<unsigned long long> iCalls;
};
// The 39 wrappers below take one slot each at their first call, so 64 leaves room for 25 more.
EntryPoint aEntryPoints[64];
// Counts requests for a slot, not slots in use, so it can pass 64. Readers must check the array's
// size as well as this number.
std::atomic<unsigned> iEntryPoints{0};

// Called once per wrapper, from the initializer of its static pointer. Returns null when the table
// is full, and the wrapper then counts in the total alone.
EntryPoint* Register(const char* pName)
{
    const unsigned i = iEntryPoints.fetch_add(1);
    if (i >= sizeof(aEntryPoints) / sizeof(aEntryPoints[0])) return nullptr;
    aEntryPoints[i].pName = pName;
    return &aEntryPoints[i];
}

// The first parameter is there for its type: passing &::glEnable makes F the exact function
// pointer type, so the result can be called without a cast.
template <typename F> F Next(F, const char* pName)
{
    // RTLD_NEXT searches the objects after this one in load order. A plain lookup could find the
    // wrapper itself and recurse without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, pName));
}
} // namespace

namespace QelTest
{
unsigned long long GLCallCount()
{
    return iCalls.load(std::memory_order_relaxed);
}

// Compares by text, so the caller's string need not be the wrapper's own. An entry point not
// called so far has no slot yet and gives 0, as does an unknown name.
unsigned long long GLCallCount(const char* pEntryPoint)
{
    const unsigned n = iEntryPoints.load();
    for (unsigned i = 0; i < n && i < sizeof(aEntryPoints) / sizeof(aEntryPoints[0]); i++)
        if (strcmp(aEntryPoints[i].pName, pEntryPoint) == 0) return aEntryPoints[i].iCalls.load();
    return 0;
}
} // namespace QelTest

// Args carries its own parentheses, so "pNext Args" becomes "pNext (a, b)". The two statics are
// set at the wrapper's first call. No result is returned, so this fits void entry points alone.
#define QEL_COUNTED(Name, Params, Args)                                                                      \
    extern "C" void GL_APIENTRY Name Params                                                                  \
    {                                                                                                        \
        static auto pNext = Next(&::Name, #Name);                                                            \
        static EntryPoint* pCount = Register(#Name);                                                         \
        iCalls.fetch_add(1, std::memory_order_relaxed);                                                      \
        if (pCount) pCount->iCalls.fetch_add(1, std::memory_order_relaxed);                                  \
        pNext Args;                                                                                          \
    }

// Parameter types must match the GLES headers exactly, because these define the functions declared
// there.
QEL_COUNTED(glEnable, (GLenum a), (a))
QEL_COUNTED(glDisable, (GLenum a), (a))
QEL_COUNTED(glBlendFunc, (GLenum a, GLenum b), (a, b))
QEL_COUNTED(glAlphaFuncx, (GLenum a, GLfixed b), (a, b))
QEL_COUNTED(glDepthFunc, (GLenum a), (a))
QEL_COUNTED(glDepthMask, (GLboolean a), (a))
QEL_COUNTED(glColorMask, (GLboolean a, GLboolean b, GLboolean c, GLboolean d), (a, b, c, d))
QEL_COUNTED(glCullFace, (GLenum a), (a))
QEL_COUNTED(glShadeModel, (GLenum a), (a))
QEL_COUNTED(glViewport, (GLint a, GLint b, GLsizei c, GLsizei d), (a, b, c, d))
QEL_COUNTED(glMatrixMode, (GLenum a), (a))
QEL_COUNTED(glLoadMatrixf, (const GLfloat* a), (a))
QEL_COUNTED(glMultMatrixf, (const GLfloat* a), (a))
QEL_COUNTED(glColor4x, (GLfixed a, GLfixed b, GLfixed c, GLfixed d), (a, b, c, d))
QEL_COUNTED(glMaterialx, (GLenum a, GLenum b, GLfixed c), (a, b, c))
QEL_COUNTED(glMaterialxv, (GLenum a, GLenum b, const GLfixed* c), (a, b, c))
QEL_COUNTED(glLightx, (GLenum a, GLenum b, GLfixed c), (a, b, c))
QEL_COUNTED(glLightxv, (GLenum a, GLenum b, const GLfixed* c), (a, b, c))
QEL_COUNTED(glLightf, (GLenum a, GLenum b, GLfloat c), (a, b, c))
QEL_COUNTED(glLightfv, (GLenum a, GLenum b, const GLfloat* c), (a, b, c))
QEL_COUNTED(glActiveTexture, (GLenum a), (a))
QEL_COUNTED(glClientActiveTexture, (GLenum a), (a))
QEL_COUNTED(glBindTexture, (GLenum a, GLuint b), (a, b))
QEL_COUNTED(glTexEnvi, (GLenum a, GLenum b, GLint c), (a, b, c))
QEL_COUNTED(glTexEnvf, (GLenum a, GLenum b, GLfloat c), (a, b, c))
QEL_COUNTED(glTexEnvxv, (GLenum a, GLenum b, const GLfixed* c), (a, b, c))
QEL_COUNTED(glTexParameteri, (GLenum a, GLenum b, GLint c), (a, b, c))
QEL_COUNTED(glTexParameterf, (GLenum a, GLenum b, GLfloat c), (a, b, c))
QEL_COUNTED(glBindBuffer, (GLenum a, GLuint b), (a, b))
QEL_COUNTED(glVertexPointer, (GLint a, GLenum b, GLsizei c, const void* d), (a, b, c, d))
QEL_COUNTED(glNormalPointer, (GLenum a, GLsizei b, const void* c), (a, b, c))
QEL_COUNTED(glColorPointer, (GLint a, GLenum b, GLsizei c, const void* d), (a, b, c, d))
QEL_COUNTED(glTexCoordPointer, (GLint a, GLenum b, GLsizei c, const void* d), (a, b, c, d))
QEL_COUNTED(glEnableClientState, (GLenum a), (a))
QEL_COUNTED(glDisableClientState, (GLenum a), (a))
QEL_COUNTED(glDrawElements, (GLenum a, GLsizei b, GLenum c, const void* d), (a, b, c, d))
QEL_COUNTED(glDrawArrays, (GLenum a, GLint b, GLsizei c), (a, b, c))
QEL_COUNTED(glBufferData, (GLenum a, GLsizeiptr b, const void* c, GLenum d), (a, b, c, d))
QEL_COUNTED(glBufferSubData, (GLenum a, GLintptr b, GLsizeiptr c, const void* d), (a, b, c, d))

#undef QEL_COUNTED

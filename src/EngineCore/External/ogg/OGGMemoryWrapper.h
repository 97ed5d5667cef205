//------------------------------------------------------------------------------
// Allocator hooks for the Ogg libraries (libogg, libvorbis, libtheora) when
// they are built to allocate through the engine: every block comes from the
// engine's allocator in the "Sounds" category, with its size recorded in a
// word just before the address handed out.
//
// The system's shared libraries used here allocate with the C library; the
// hooks serve builds of those libraries that call them.
//------------------------------------------------------------------------------
#pragma once

#include <cstddef>

extern "C" {
void* OGGMemoryWrapper_malloc(size_t iSize);
void* OGGMemoryWrapper_calloc(size_t iCount, size_t iSize);
void* OGGMemoryWrapper_realloc(void* pBlock, size_t iSize);
void OGGMemoryWrapper_free(void* pBlock);
}

//------------------------------------------------------------------------------
// The free functions through which the engine reaches the cache manager:
//   - nine kernel callbacks (the kernel's cache-file API and the scripts);
//   - two file-layer callbacks: opens that the preloaded files and the packs
//     cannot serve, and the close of such a file;
//   - five network callbacks handed to the HTTP client with each request the
//     cache sends: two for downloads, one for uploads, the pause and cancel
//     queries.
// Kernel and file-layer callbacks take the manager as owner; network
// callbacks take the entry and the manager as user values. All run on the
// main thread, except CacheOpenFile, which the file thread also calls for
// streamed files.
//
// Names the kernel passes may carry its work path in front: the delete,
// close, open and send paths look names up without it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Buffer;
using EngineCore::String;
using EngineCore::uint32;
using EngineCore::uint8;

//------------------------------------------------------------------------------
// Kernel callbacks; a null owner or an empty name does nothing and answers
// failure (-1.0 for the status queries).
//------------------------------------------------------------------------------
// Requests the file (an empty name: a pack by its address alone).
void CacheAddFile(const String& sName, const String& sURL, const String& sPostData, bool bStreamed,
                  void* pOwner);
// Clears the entry; false when there is none.
bool CacheRemoveFile(const String& sName, void* pOwner);
void CachePauseFile(const String& sName, void* pOwner);
void CacheResumeFile(const String& sName, void* pOwner);
float CacheGetFileStatus(const String& sName, void* pOwner);
float CacheSendFileStatus(const String& sName, void* pOwner);
bool CacheCreateFile(const String& sName, const Buffer& oData, void* pOwner);
bool CacheSendFile(const String& sName, const String& sURL, void* pOwner);
// Clears every entry of the current game, then empties the cache folder.
void CacheClear(void* pOwner);

//------------------------------------------------------------------------------
// File-layer callbacks
//------------------------------------------------------------------------------
// Serves an open: the path may be replaced by a local file to read from
// behind the cache header (the offset then tells where), or the buffer is
// filled. The progress goes in as what the caller needs (1.0 whole, 0.0
// stream) and comes back as the entry's status.
bool CacheOpenFile(String& sPath, Buffer& oBuffer, float& fProgress, uint32& iOffset, uint32& iSize,
                   void* pOwner);
// Marks the path's entry closed.
void CacheCloseFile(const String& sPath, void* pOwner);

//------------------------------------------------------------------------------
// Network callbacks
//------------------------------------------------------------------------------
// Downloaded data: CacheProcessPackFile for requests without a name or of a
// pack kind, CacheProcessFile for the others. They answer received + 3 while
// a download runs, 0 once it is complete, -256 while it is paused.
uint32 CacheProcessFile(const uint8* pData, uint32 iLength, uint32 iTotal, bool bFinal, const char* pHeader,
                        void* pEntry, void* pOwner);
uint32 CacheProcessPackFile(const uint8* pData, uint32 iLength, uint32 iTotal, bool bFinal,
                            const char* pHeader, void* pEntry, void* pOwner);
// Upload progress.
uint32 CacheSendProcessFile(const uint8* pData, uint32 iLength, uint32 iTotal, bool bFinal,
                            const char* pHeader, void* pEntry, void* pOwner);
bool CacheIsFilePaused(void* pEntry, void* pOwner);
// True for a null or cancelled entry.
bool CacheCanceledFile(void* pEntry, void* pOwner);

} // namespace ClientCore
} // namespace Torvane

//------------------------------------------------------------------------------
// Owner of the mounted packs and of the file work done off the main thread:
// preloaded files, streamed files and background writes.
//
// So far it holds what the file stream calls: every lookup answers "not
// found", the stream list keeps nothing, and no budget is set.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class Buffer;
class File;
class String;

class FileManager
{
public:
    // Bytes fetched by each read of a streamed file.
    static const uint32 kStreamChunkSize = 524288;

    FileManager() : iPreloadBudget(0), iStreamChunkSize(kStreamChunkSize) {}

    // Preloaded files: the bytes from the offset (at most the length, when not
    // 0) into the buffer; the entry is handed over once.
    bool OpenPreloadedFile(String& sPath, Buffer* pBuffer, uint32 iOffset, uint32 iLength);
    bool AddPreloadedFile(const String& sPath, uint32 iSize, const void* pData, uint8 iPriority);
    bool RemovePreloadedFile(const String& sPath);
    uint32 GetPreloadBudget() const { return iPreloadBudget; }

    // Mounted packs, newest first; the path becomes the one the pack received.
    bool OpenFileInPackFile(String& sPath, Buffer* pBuffer, uint32& iSize, char** ppUnused, uint32 iOffset,
                            uint32 iLength);
    uint32 GetCRCInPackFile(const String& sPath);

    // Streamed files that the file thread keeps filling.
    void AddStreamFile(File* pFile);
    void RemoveStreamFile(File* pFile);
    uint32 GetStreamChunkSize() const { return iStreamChunkSize; }

private:
    uint32 iPreloadBudget;
    uint32 iStreamChunkSize;
};

} // namespace EngineCore
} // namespace Torvane

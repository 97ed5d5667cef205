//------------------------------------------------------------------------------
// File manager: lookups answering "not found" until packs and preloading come.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/FileManager.h"

namespace Torvane
{
namespace EngineCore
{

bool FileManager::OpenPreloadedFile(String&, Buffer*, uint32, uint32)
{
    return false;
}

bool FileManager::AddPreloadedFile(const String&, uint32, const void*, uint8)
{
    return false;
}

bool FileManager::RemovePreloadedFile(const String&)
{
    return false;
}

bool FileManager::OpenFileInPackFile(String&, Buffer*, uint32&, char**, uint32, uint32)
{
    return false;
}

uint32 FileManager::GetCRCInPackFile(const String&)
{
    return 0;
}

void FileManager::AddStreamFile(File*) {}

void FileManager::RemoveStreamFile(File*) {}

} // namespace EngineCore
} // namespace Torvane

//------------------------------------------------------------------------------
// The engine's root object: one static instance, reached through GetInstance.
//
// For now it holds the mode, the work path and the file manager (none until
// the kernel's start-up creates it); the factories, devices, other managers
// and the frame join it as they are built.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class FileManager;

class Kernel
{
public:
    enum Mode : int32
    {
        kModeEditor = 0,
        kModePlayer = 1,
    };

    // The address of oTheKernel; never null.
    static Kernel* GetInstance() { return &oTheKernel; }

    // Stores the path with a trailing '/' added when it ends in neither '/'
    // nor '\'; an empty path stays empty.
    void SetWorkPath(const String& oPath);
    const String& GetWorkPath() const { return sWorkPath; }

    Mode GetMode() const { return iMode; }
    FileManager* GetFileManager() const { return pFileManager; }

private:
    Kernel() : iMode(kModePlayer), pFileManager(nullptr) {}
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    static Kernel oTheKernel;

    // Editor or player; the constructor sets player mode.
    Mode iMode;
    // Resources, scenes, models and edition files are found under it.
    String sWorkPath;
    // Made by the kernel's start-up; the file stream asks it for preloaded
    // files and packs.
    FileManager* pFileManager;
};

} // namespace EngineCore
} // namespace Torvane

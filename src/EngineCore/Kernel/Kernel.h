//------------------------------------------------------------------------------
// The engine's root object: one static instance, reached through GetInstance.
//
// For now it holds only the work path; the factories, devices, managers and
// the frame join it as they are built.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class Kernel
{
public:
    // The address of oTheKernel; never null.
    static Kernel* GetInstance() { return &oTheKernel; }

    // Stores the path with a trailing '/' added when it ends in neither '/'
    // nor '\'; an empty path stays empty.
    void SetWorkPath(const String& oPath);
    const String& GetWorkPath() const { return sWorkPath; }

private:
    Kernel() {}
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    static Kernel oTheKernel;

    // Resources, scenes, models and edition files are found under it.
    String sWorkPath;
};

} // namespace EngineCore
} // namespace Torvane

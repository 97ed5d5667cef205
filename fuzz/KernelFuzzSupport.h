// The kernel of the player over a work folder, with its log silenced: the
// start of the fuzz targets that load whole scenes or their sections.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <string>

namespace QelFuzz
{

inline bool StartQuietPlayer(const std::string& sWorkPath)
{
    using namespace Torvane::EngineCore;
    if (!Kernel::GetInstance()->Init(Kernel::kModePlayer)) return false;
    Kernel::GetInstance()->SetWorkPath(String(sWorkPath.c_str()));
    Log::SetMessageCallback([](int32, const char*) {});
    Log::SetWarningCallback([](int32, const char*) {});
    Log::SetErrorCallback([](int32, const char*) {});
    return true;
}

} // namespace QelFuzz

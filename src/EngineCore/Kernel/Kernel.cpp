//------------------------------------------------------------------------------
// The engine's root object.
//------------------------------------------------------------------------------
#include "EngineCore/Kernel/Kernel.h"

namespace Torvane
{
namespace EngineCore
{

Kernel Kernel::oTheKernel;

void Kernel::SetWorkPath(const String& oPath)
{
    sWorkPath = oPath;
    const uint32 n = sWorkPath.GetCharCount();
    if (n == 0) return;
    const char cLast = sWorkPath.GetBuffer()[n - 1];
    if (cLast != '/' && cLast != '\\') sWorkPath += '/';
}

} // namespace EngineCore
} // namespace Torvane

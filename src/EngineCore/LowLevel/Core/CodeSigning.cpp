//------------------------------------------------------------------------------
// Code signing: not supported by this engine.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/CodeSigning.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

bool CodeSigning::ValidateCertificate(const String&, bool, bool)
{
    Log::Warning(Log::kCategoryDebug, "Certificate validation not supported in this version of the engine.");
    return false;
}

bool CodeSigning::ValidateSignature(const String&, const Buffer&, const Buffer&)
{
    Log::Warning(Log::kCategoryDebug, "Signature validation not supported in this version of the engine.");
    return false;
}

} // namespace EngineCore
} // namespace Torvane

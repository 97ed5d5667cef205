//------------------------------------------------------------------------------
// Certificate and signature checks for the signed block of native plug-in
// manifests. This engine carries no validator: both checks warn and refuse,
// and a real one may be put behind the same two operations.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class CodeSigning
{
public:
    // The certificate in PEM form.
    static bool ValidateCertificate(const String& sCertificate, bool bCheckValidity, bool bCheckChain);
    static bool ValidateSignature(const String& sCertificate, const Buffer& oSignature,
                                  const Buffer& oSignedData);
};

} // namespace EngineCore
} // namespace Torvane

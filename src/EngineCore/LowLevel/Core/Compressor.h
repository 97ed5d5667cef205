//------------------------------------------------------------------------------
// Block compression: zlib for everything written today, and the NRV2B decoder
// that packs of the oldest versions need. Streams whose inflated size is
// known up front (pack entries, saved environments) are inflated by
// libdeflate, which decodes a whole block in one pass at about twice zlib's
// speed; streams of unknown size keep zlib's inflater.
//
// Every call takes the source and its length, the destination and, in and
// out, the destination's capacity and the bytes produced. No call writes past
// the destination's capacity or reads past the source's length.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class Compressor
{
public:
    // zlib stream (header included) at level 9; true only on zlib's success.
    static bool CompressZLIB(const void* pSource, uint32 iSourceLength, void* pDestination,
                             uint32& iDestinationLength);
    static bool DecompressZLIB(const void* pSource, uint32 iSourceLength, void* pDestination,
                               uint32& iDestinationLength);
    // The same zlib stream when the caller knows exactly how many bytes it
    // inflates to: true only when it inflates to exactly iSize bytes into the
    // destination (which holds at least iSize bytes).
    static bool DecompressZLIBToSize(const void* pSource, uint32 iSourceLength, void* pDestination,
                                     uint32 iSize);

    // NRV2B, 8-bit bit buffer. True only when the end marker is reached with
    // the whole source consumed; the destination length always receives the
    // bytes written, also on failure.
    static bool DecompressUCL(const void* pSource, uint32 iSourceLength, void* pDestination,
                              uint32& iDestinationLength);
    // Not supported any more: logs a warning and fails.
    static bool CompressUCL(const void* pSource, uint32 iSourceLength, void* pDestination,
                            uint32& iDestinationLength);
};

} // namespace EngineCore
} // namespace Torvane

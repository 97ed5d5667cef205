//------------------------------------------------------------------------------
// The session protocol's small readers and writers of message-queue records.
// The records come from the local message queue, but they are read with the
// checked readers all the same: a short record gives false, never a read
// past the data.
//------------------------------------------------------------------------------
#include "ClientCore/Network/MessageBuilder.h"

#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/CommandBuffer.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::CommandBuffer;
using EngineCore::MessageManager;

// Appends integers to a Buffer and decodes the AI event records waiting in a CommandBuffer. The
// two decoders, IsDistantAIMetaMessage and GetEventName, start at the buffer's read position but
// step through the record with an offset of their own, so one record can be tested first and
// decoded afterwards. GetBINCommand passes on whatever is still unread.
bool MessageBuilder::Buffer_Write_uint8(Buffer* pBuffer, uint32 iValue)
{
    const uint8 i = (uint8)iValue;
    return pBuffer && pBuffer->AddData(1, &i);
}

bool MessageBuilder::Buffer_Write_uint32(Buffer* pBuffer, uint32 iValue)
{
    // The lowest byte goes first whatever the machine's own byte order: 0x12345678 is stored as 78
    // 56 34 12.
    const uint8 a[4] = {(uint8)iValue, (uint8)(iValue >> 8), (uint8)(iValue >> 16), (uint8)(iValue >> 24)};
    return pBuffer && pBuffer->AddData(4, a);
}

MessageBuilder::uint32 MessageBuilder::CommandBuffer_Read_uint32(CommandBuffer* pBuffer)
{
    return pBuffer ? pBuffer->Read_uint32() : 0;
}

// Only the output that matches the record's kind is written, and neither on false. A caller that
// must tell user from scene has to preset both.
bool MessageBuilder::IsDistantAIMetaMessage(CommandBuffer* pBuffer, uint32& iOutUserID, uint32& iOutSceneID)
{
    if (!pBuffer) return false;
    uint32 iOffset = pBuffer->GetReadPosition();
    const uint32 iEnd = pBuffer->GetSize();
    uint32 iSize = 0, iKind = 0, iTarget = 0;
    // The size is read just to step over it; iEnd, the end of the whole buffer, bounds the reads.
    if (!pBuffer->ReadUIntAt(iOffset, iEnd, 2, iSize) || !pBuffer->ReadUIntAt(iOffset, iEnd, 1, iKind)) return false;
    if (iKind != MessageManager::kAIMessageTypeUserEvent && iKind != MessageManager::kAIMessageTypeSceneEvent)
        return false;
    if (!pBuffer->ReadUIntAt(iOffset, iEnd, 4, iTarget)) return false;
    if (iKind == MessageManager::kAIMessageTypeUserEvent)
        iOutUserID = iTarget;
    else
        iOutSceneID = iTarget;
    return true;
}

MessageBuilder::uint32 MessageBuilder::GetEventName(CommandBuffer* pBuffer, String& sOutName, uint8& iOutByte)
{
    if (!pBuffer) return 0;
    uint32 iOffset = pBuffer->GetReadPosition();
    const uint32 iEnd = pBuffer->GetSize();
    uint32 iSize = 0, iKind = 0, iTarget = 0, iByte = 0;
    const char* pFirst = nullptr;
    const char* pSecond = nullptr;
    uint32 iFirst = 0, iSecond = 0;
    // The order of the tests is the record's layout: size, kind, target, string, byte, string. The
    // outputs are set after the last test, so a failure leaves them as they were.
    if (!pBuffer->ReadUIntAt(iOffset, iEnd, 2, iSize) || !pBuffer->ReadUIntAt(iOffset, iEnd, 1, iKind) ||
        iKind != MessageManager::kAIMessageTypeUserEvent || !pBuffer->ReadUIntAt(iOffset, iEnd, 4, iTarget) ||
        !pBuffer->ReadStringAt(iOffset, iEnd, pFirst, iFirst) || !pBuffer->ReadUIntAt(iOffset, iEnd, 1, iByte) ||
        !pBuffer->ReadStringAt(iOffset, iEnd, pSecond, iSecond))
        return 0;
    sOutName = pFirst ? pFirst : "";
    sOutName += pSecond ? pSecond : "";
    iOutByte = (uint8)iByte;
    // This is a position counted from the start of the buffer, not a length.
    return iOffset;
}

bool MessageBuilder::GetBINCommand(CommandBuffer* pSource, CommandBuffer* pDestination)
{
    if (!pSource || !pDestination) return false;
    const uint32 iRead = pSource->GetReadPosition();
    // Nothing left to read counts as success and leaves the destination as it is.
    if (iRead >= pSource->GetSize()) return true;
    return pDestination->AddData(pSource->GetSize() - iRead, pSource->GetData() + iRead);
}

} // namespace ClientCore
} // namespace Torvane

//------------------------------------------------------------------------------
// The audio records queued for one peer of the binary session protocol,
// oldest first, within a byte bound.
//
// A record that would take the queue past its bound pushes out the oldest
// records the peer has not begun to receive: a record the socket has taken
// part of is always finished, so the peer never sees a cut record. Sent and
// dropped bytes stay in front of the queue until they are as many as the
// queued ones, and only then are the queued ones moved down, so appending
// costs amortised constant time per byte however long the peer does not
// read.
//
// Each append is one whole record: the 17-byte header (payload length in its
// bytes 5 to 8) and its payload.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Torvane
{
namespace ClientCore
{

class QBINStreamOutput
{
public:
    typedef EngineCore::uint8 uint8;
    typedef EngineCore::uint32 uint32;
    typedef EngineCore::uint64 uint64;

    // Queues the record, making room within the bound; false when it is not
    // queued (it does not fit beside the record being sent, or no memory).
    bool Append(const void* pRecord, uint32 iLength, uint64 iBound);
    // What waits to be sent, oldest first.
    const uint8* GetData() const { return oBytes.GetData() + iFront; }
    uint32 GetSize() const { return oBytes.GetSize() - iFront; }
    // The first n bytes were sent.
    void Consume(uint32 n);
    void Empty();

private:
    // The size of the record at the offset, cut to the bytes there.
    uint32 RecordSizeAt(uint32 iOffset) const;
    // Room for n more bytes at the end.
    bool MakeRoom(uint32 n);

    EngineCore::Buffer oBytes;
    // Sent or dropped bytes in front of the queue.
    uint32 iFront = 0;
    // Bytes at the queue's front that end a record the socket has begun.
    uint32 iBegun = 0;
};

} // namespace ClientCore
} // namespace Torvane

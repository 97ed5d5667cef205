//------------------------------------------------------------------------------
// Storage of the records of XML trees (nodes and attributes): one engine
// allocation per block of records instead of one per record.
//
// A thread takes records from its own current block by moving an index; a
// record may be given back on any thread. A block is freed when its last
// record comes back and no thread takes from it any more: a thread drops its
// current block when the block is full, when every record of it has come back
// to that thread (so a tree freed where it was made leaves nothing behind),
// or when the thread ends. Each record carries its block's address in front
// of it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class XMLRecordPool
{
public:
    // The pools of this module, one per record kind.
    enum Kind
    {
        kKindNode = 0,
        kKindAttr = 1,
        kKindCount = 2,
    };

    // Raw storage of the kind's record size; null when memory is short.
    static void* Take(Kind eKind);
    // A record from Take, on any thread.
    static void Give(void* pRecord);
};

} // namespace EngineCore
} // namespace Torvane

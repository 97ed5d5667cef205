//------------------------------------------------------------------------------
// Storage of the records of XML trees (nodes and attributes): one engine
// allocation per block of records instead of one per record.
//
// A thread takes records from its own current block by moving an index; a
// record may be given back on any thread. A block is freed when its last
// record comes back and no thread takes from it any more: a thread drops its
// current block when the block is full, when every record of it has come back
// to that thread (so a tree freed where it was made leaves nothing behind),
// or when the thread ends. Records carry nothing besides themselves: a
// record's block is found by its address, first among the blocks the thread
// takes from, then in a table of all blocks ordered by address.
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
    // Records a thread takes one after the other mostly follow each other
    // in memory (not across blocks).
    static void* Take(Kind eKind);
    // A record from Take, on any thread.
    static void Give(void* pRecord);

    // Gives records back in runs: a tree freed at once gives back many
    // records of one block in a row, and each run costs one update of the
    // block's count instead of one per record. Whatever is held goes back
    // when the batch ends.
    class Batch
    {
    public:
        Batch() {}
        ~Batch()
        {
            Flush(0);
            Flush(1);
        }
        // A record from Take, already destroyed.
        void Give(void* pRecord);

    private:
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        void Flush(uint32 iSlot);

        // Two runs at a time: the records of a node and those of its
        // attributes come from blocks of two kinds.
        void* aBlock[2] = {nullptr, nullptr};
        uint32 aCount[2] = {0, 0};
        uint32 iOldest = 0;
    };
};

} // namespace EngineCore
} // namespace Torvane

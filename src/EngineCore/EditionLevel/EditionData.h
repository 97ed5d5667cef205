//------------------------------------------------------------------------------
// Editor-side data of a resource, made by the resource constructor in editor
// mode only. The player runs in player mode, where none exists; so far the
// data holds no entries.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class EditionData
{
public:
    EditionData() {}
    ~EditionData() {}

    bool HasEntries() const { return false; }
    // The side file of a resource. Its format comes with the editor, which
    // this program does not hold: nothing is read or written.
    bool Load(const String& /*sPath*/) { return false; }
    bool Save(const String& /*sPath*/) { return false; }

private:
    EditionData(const EditionData&) = delete;
    EditionData& operator=(const EditionData&) = delete;
};

} // namespace EngineCore
} // namespace Torvane

//------------------------------------------------------------------------------
// Editor-side data of a resource, made by the resource constructor in editor
// mode only. The player runs in player mode, where none exists; so far the
// data holds no entries.
//------------------------------------------------------------------------------
#pragma once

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

private:
    EditionData(const EditionData&) = delete;
    EditionData& operator=(const EditionData&) = delete;
};

} // namespace EngineCore
} // namespace Torvane

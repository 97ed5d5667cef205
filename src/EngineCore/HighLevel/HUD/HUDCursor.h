//------------------------------------------------------------------------------
// The resource kind of mouse cursor images: type 15, "cur", in "Cursors/".
// No cursor data exists in this system: loading always fails, and saving
// writes an empty file at the resource's place. The HUD tree's own cursor
// (shape, position, visibility) does not use it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class HUDCursor : public Resource
{
public:
    // Not saveable in the resource sense: its Save writes no resource data.
    HUDCursor() : Resource(kTypeCursor) {}

    // A new cursor with one reference; false, with null and the error
    // logged, when memory runs out.
    static bool Create(HUDCursor** ppCursor);

    void Release() override;
    // Always false; the file is not opened.
    bool Load() override;
    bool Reload() override { return Load(); }
    // Writes an empty file at <work path>Resources/Cursors/<name>.cur; false,
    // with a warning, when it cannot be written.
    bool Save() override;

    // Animated cursor files are not read: always false.
    bool CreateFromFileANI(const String& /*sPath*/) { return false; }

    // Where the resource's file lies.
    String GetFilePath() const;
};

} // namespace EngineCore
} // namespace Torvane

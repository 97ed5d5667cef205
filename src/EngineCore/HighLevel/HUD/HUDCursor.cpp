//------------------------------------------------------------------------------
// Cursor resources: created, never loaded, saved as an empty file.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDCursor.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

bool HUDCursor::Create(HUDCursor** ppCursor)
{
    *ppCursor = nullptr;
    if (!QEL_ALLOC(*ppCursor, true, 0) || !*ppCursor)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate HUDCursor");
        return false;
    }
    return true;
}

void HUDCursor::Release()
{
    if (--iRefCount > 0) return;
    HUDCursor* pThis = this;
    Memory::Free(pThis);
}

String HUDCursor::GetFilePath() const
{
    const ResourceFactory* pFactory = GetFactory();
    if (!pFactory) return String();
    return Kernel::GetInstance()->GetWorkPath() + pFactory->GetResourceDirectory() + pFactory->GetDirectory(GetType()) +
           GetNameForSave() + "." + pFactory->GetExtension(GetType());
}

bool HUDCursor::Load()
{
    return false;
}

bool HUDCursor::Save()
{
    const String sPath = GetFilePath();
    File oFile;
    // The file replaces the old one only once it is whole; a write that
    // fails is reported, not taken for a save.
    if (sPath.IsEmpty() || !oFile.OpenForSave(sPath.GetBuffer(), false, kSaveBufferSize) || !oFile.Close())
    {
        Log::WarningF(Log::kCategoryLoadSave, "Counld not save HUDCursor '%s'", sPath.GetBuffer());
        return false;
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane

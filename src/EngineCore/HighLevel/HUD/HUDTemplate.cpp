//------------------------------------------------------------------------------
// HUD template: descriptions and their references, editing, the file of
// every version, and the reference search.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDElementReferences.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

using HUDElementReferences::ReleaseCounted;
using HUDElementReferences::SetCounted;

namespace
{
// What fields a file of an older version lacks reads as.
const float kDefaultLineSpacing = 0.05f;
// Stands in for the corner radius of files below version 4.
const float kDefaultCornerRadius = 0.05f;
// Used for both the scroll bar width and the arrow height of a list in files below version 10.
const float kDefaultScrollBarSize = 0.05f;

// The kinds' parts in the file.
enum : uint8
{
    // The reader and the writer switch on these values against the type byte stored with each
    // component, so renumbering the HUDElement types would make existing files be read with the
    // wrong layout.
    kKindButton = HUDElement::kTypeButton,
    kKindList = HUDElement::kTypeList,
    kKindLabel = HUDElement::kTypeLabel,
    kKindEdit = HUDElement::kTypeEdit,
    kKindMovie = HUDElement::kTypeMovie,
    kKindProgress = HUDElement::kTypeProgress,
    kKindSlider = HUDElement::kTypeSlider,
    kKindRenderMap = HUDElement::kTypeRenderMap,
    kKindPixelMap = HUDElement::kTypePixelMap,
    kKindCheck = HUDElement::kTypeCheck,
};

// Frees the descriptions first and empties the table after, so between the two steps the table
// holds dead pointers and must not be searched.
template <typename T>
void FreeAll(StringHashTable<T*>& oTable)
{
    for (uint32 i = 0; i < oTable.GetCount(); i++)
    {
        T* p = oTable.GetAt(i);
        Memory::Free(p);
    }
    oTable.RemoveAll();
}

// The table stores pointers, so Get yields the address of a slot; it is followed only when the
// name was found, and an unknown name gives null.
template <typename T>
T* Find(const StringHashTable<T*>& oTable, const String& sName)
{
    T* const* pp = oTable.Get(sName);
    return pp ? *pp : nullptr;
}

// A new description under a free, non-empty name, or null.
template <typename T>
T* Enter(StringHashTable<T*>& oTable, const String& sName)
{
    // An empty or taken name is refused before anything is allocated, so a null result leaves the
    // table as it was.
    if (sName.IsEmpty() || oTable.Contains(sName)) return nullptr;
    T* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
    // The table did not take the description, so nothing else would own it and it has to be freed
    // here.
    if (!oTable.Add(sName, p))
    {
        Memory::Free(p);
        return nullptr;
    }
    return p;
}

// Takes the entry out of the table before freeing it, so the table does not hold a freed pointer.
// False for an index past the end, which the callers use to leave the modified state alone.
template <typename T>
bool RemoveAt(StringHashTable<T*>& oTable, uint32 i)
{
    if (i >= oTable.GetCount()) return false;
    T* p = oTable.GetAt(i);
    oTable.RemoveAt(i);
    Memory::Free(p);
    return true;
}

// The index is written by SearchIndex and read only after it succeeded, which the order of the &&
// guarantees.
template <typename T>
bool RemoveNamed(StringHashTable<T*>& oTable, const String& sName)
{
    uint32 i;
    return oTable.SearchIndex(sName, i) && RemoveAt(oTable, i);
}

// A null resource is written as an empty name, which ElementReader::Reference turns back into null
// without a warning. The string is written either way, so the fields after it keep their place.
void WriteReference(File& oFile, const Resource* p)
{
    oFile << (p ? p->GetNameForSave() : String());
}

// The order has to stay that of ElementReader::Text. The font is left out because its name is a
// separate field, written by the caller after this block.
void WriteText(File& oFile, const HUDTemplate::TextDesc& o)
{
    oFile << o.sText << o.fHeight << o.fLetterSpacing << o.fLineSpacing << o.iCase << o.iEncoding << o.iDirection
          << o.iHorizontalAlignment << o.iVerticalAlignment;
}

// A plain assignment would overwrite the held font pointer without releasing it and take the new
// one without a reference. So the old pointer is put back after the assignment, and SetCounted
// then makes the exchange with the counts right.
void CopyText(HUDTemplate::TextDesc& oTo, const HUDTemplate::TextDesc& oFrom)
{
    GFXFont* pFont = oTo.pFont;
    oTo = oFrom;
    oTo.pFont = pFont;
    SetCounted(oTo.pFont, oFrom.pFont);
}
} // namespace

//------------------------------------------------------------------------------
// Element descriptions
//------------------------------------------------------------------------------
void HUDTemplate::ElementDesc::SetBackgroundImage(GFXTexture* p) { SetCounted(pBackgroundImage, p); }
// The font pointers inside the text and list parts are counted references, so they are changed
// through these setters; writing the pointer directly would upset the counts. Passing null just
// drops the held font.
void HUDTemplate::ElementDesc::SetLabelFont(GFXFont* p) { SetCounted(oLabel.pFont, p); }
void HUDTemplate::ElementDesc::SetEditFont(GFXFont* p) { SetCounted(oEdit.pFont, p); }
void HUDTemplate::ElementDesc::SetCheckFont(GFXFont* p) { SetCounted(oCheck.pFont, p); }
void HUDTemplate::ElementDesc::SetButtonFont(GFXFont* p) { SetCounted(oButton.pFont, p); }
void HUDTemplate::ElementDesc::SetListFont(GFXFont* p) { SetCounted(oList.pFont, p); }
void HUDTemplate::ElementDesc::SetCheckCheckedIcon(GFXTexture* p) { SetCounted(pCheckCheckedIcon, p); }
void HUDTemplate::ElementDesc::SetCheckUncheckedIcon(GFXTexture* p) { SetCounted(pCheckUncheckedIcon, p); }
void HUDTemplate::ElementDesc::SetSliderThumbImage(GFXTexture* p) { SetCounted(pSliderThumbImage, p); }
void HUDTemplate::ElementDesc::SetMovieClip(MOVMovie* p) { SetCounted(pMovieClip, p); }
void HUDTemplate::ElementDesc::SetRenderMap(GFXRenderMap* p) { SetCounted(pRenderMap, p); }
void HUDTemplate::ElementDesc::SetPixelMap(GFXPixelMap* p) { SetCounted(pPixelMap, p); }
void HUDTemplate::ElementDesc::SetListItemsBackgroundImage(GFXTexture* p)
{
    SetCounted(oList.pItemsBackgroundImage, p);
}
void HUDTemplate::ElementDesc::SetListItemsBackgroundImageSelected(GFXTexture* p)
{
    SetCounted(oList.pItemsBackgroundImageSelected, p);
}
// An index past the last image is ignored, and then no reference is taken on p.
void HUDTemplate::ElementDesc::SetListScrollBarImage(uint32 i, GFXTexture* p)
{
    if (i < kScrollBarImageCount) SetCounted(oList.aScrollBarImages[i], p);
}

// Gives back each counted field and leaves it null, so a second call does nothing. A new counted
// field has to be added here, in Copy and in SearchReferencedResources.
void HUDTemplate::ElementDesc::ReleaseReferences()
{
    ReleaseCounted(pBackgroundImage);
    ReleaseCounted(oLabel.pFont);
    ReleaseCounted(oEdit.pFont);
    ReleaseCounted(oCheck.pFont);
    ReleaseCounted(oButton.pFont);
    ReleaseCounted(oList.pFont);
    ReleaseCounted(pCheckCheckedIcon);
    ReleaseCounted(pCheckUncheckedIcon);
    ReleaseCounted(pSliderThumbImage);
    ReleaseCounted(pMovieClip);
    ReleaseCounted(pRenderMap);
    ReleaseCounted(pPixelMap);
    ReleaseCounted(oList.pItemsBackgroundImage);
    ReleaseCounted(oList.pItemsBackgroundImageSelected);
    // The loop variable is a reference to the pointer, so the null lands in the array itself and
    // not in a copy.
    for (GFXTexture*& p : oList.aScrollBarImages) ReleaseCounted(p);
}

// Copies the parts of all kinds, not just the one iType selects. Plain fields are assigned, while
// counted ones go through setters so that both descriptions end up with their own reference. Null
// or the description itself changes nothing.
void HUDTemplate::ElementDesc::Copy(const ElementDesc* pOther)
{
    if (!pOther || pOther == this) return;
    const ElementDesc& o = *pOther;
    sParentName = o.sParentName;
    iType = o.iType;
    iOrigin = o.iOrigin;
    iFlags = o.iFlags;
    vPosition = o.vPosition;
    vSize = o.vSize;
    fRotation = o.fRotation;
    iOpacity = o.iOpacity;
    iFillMode = o.iFillMode;
    iBlendMode = o.iBlendMode;
    iShape = o.iShape;
    iZOrder = o.iZOrder;
    fCornerRadius = o.fCornerRadius;
    cBackgroundColor = o.cBackgroundColor;
    cForegroundColor = o.cForegroundColor;
    cBorderColor = o.cBorderColor;
    SetBackgroundImage(o.pBackgroundImage);
    vBackgroundImageUVOffset = o.vBackgroundImageUVOffset;
    vBackgroundImageUVScale = o.vBackgroundImageUVScale;
    iBackgroundImageAddressingModeU = o.iBackgroundImageAddressingModeU;
    iBackgroundImageAddressingModeV = o.iBackgroundImageAddressingModeV;
    for (uint32 i = 0; i < kEventActionCount; i++) aEventActionNames[i] = o.aEventActionNames[i];

    // The text parts mix plain fields with a counted font, hence the helper instead of an
    // assignment.
    CopyText(oLabel, o.oLabel);
    CopyText(oEdit, o.oEdit);
    sEditOnChangedAction = o.sEditOnChangedAction;
    iEditFlags = o.iEditFlags;
    CopyText(oCheck, o.oCheck);
    SetCheckCheckedIcon(o.pCheckCheckedIcon);
    SetCheckUncheckedIcon(o.pCheckUncheckedIcon);
    sCheckOnCheckedAction = o.sCheckOnCheckedAction;
    sCheckOnUncheckedAction = o.sCheckOnUncheckedAction;
    iCheckFlags = o.iCheckFlags;
    CopyText(oButton, o.oButton);
    sButtonOnClickAction = o.sButtonOnClickAction;
    sButtonOnClickedAction = o.sButtonOnClickedAction;
    iProgressValue = o.iProgressValue;
    iProgressBarType = o.iProgressBarType;
    iSliderBarType = o.iSliderBarType;
    iSliderValue = o.iSliderValue;
    iSliderMin = o.iSliderMin;
    iSliderMax = o.iSliderMax;
    sSliderOnChangedAction = o.sSliderOnChangedAction;
    SetSliderThumbImage(o.pSliderThumbImage);
    SetMovieClip(o.pMovieClip);
    SetRenderMap(o.pRenderMap);
    SetPixelMap(o.pPixelMap);

    // The list's plain fields, then its references through the setters.
    ListDesc oHeld = oList;
    // This assignment also overwrites the counted pointers. The next lines put the held ones back
    // from oHeld, so that the setters below release the old objects and add references to the new
    // ones.
    oList = o.oList;
    oList.pFont = oHeld.pFont;
    oList.pItemsBackgroundImage = oHeld.pItemsBackgroundImage;
    oList.pItemsBackgroundImageSelected = oHeld.pItemsBackgroundImageSelected;
    for (uint32 i = 0; i < kScrollBarImageCount; i++) oList.aScrollBarImages[i] = oHeld.aScrollBarImages[i];
    SetListFont(o.oList.pFont);
    SetListItemsBackgroundImage(o.oList.pItemsBackgroundImage);
    SetListItemsBackgroundImageSelected(o.oList.pItemsBackgroundImageSelected);
    for (uint32 i = 0; i < kScrollBarImageCount; i++) SetListScrollBarImage(i, o.oList.aScrollBarImages[i]);
}

//------------------------------------------------------------------------------
// Lifetime
//------------------------------------------------------------------------------
HUDTemplate::HUDTemplate() : Resource(kTypeHUDTemplate)
{
    AddFlags(kFlagCanBeSaved);
}

// The descriptions are held by raw pointer in the three tables, so they have to be freed
// explicitly.
HUDTemplate::~HUDTemplate()
{
    RemoveAllDescriptions();
}

bool HUDTemplate::Create(HUDTemplate** ppTemplate)
{
    *ppTemplate = nullptr;
    if (!QEL_ALLOC(*ppTemplate, true, 0) || !*ppTemplate)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate hud template");
        return false;
    }
    return true;
}

// The last reference frees the object, so neither this method nor its caller may touch the
// template afterwards.
void HUDTemplate::Release()
{
    if (--iRefCount > 0) return;
    HUDTemplate* pThis = this;
    Memory::Free(pThis);
}

// Empties the three tables only: the initial action's name stays, and the modified state is not
// changed. Reload clears the name itself.
void HUDTemplate::RemoveAllDescriptions()
{
    FreeAll(oElementDescs);
    FreeAll(oActionDescs);
    FreeAll(oTimerDescs);
}

//------------------------------------------------------------------------------
// Editing
//------------------------------------------------------------------------------
HUDTemplate::ElementDesc* HUDTemplate::CreateElement(const String& sName, uint8 iType)
{
    // Null when the name is empty or taken, or when memory runs out; only a successful creation
    // marks the template as modified.
    ElementDesc* p = Enter(oElementDescs, sName);
    if (!p) return nullptr;
    p->iType = iType;
    SetModified(true);
    return p;
}

HUDTemplate::ActionDesc* HUDTemplate::CreateAction(const String& sName)
{
    ActionDesc* p = Enter(oActionDescs, sName);
    if (p) SetModified(true);
    return p;
}

HUDTemplate::TimerDesc* HUDTemplate::CreateTimer(const String& sName)
{
    TimerDesc* p = Enter(oTimerDescs, sName);
    if (p) SetModified(true);
    return p;
}

HUDTemplate::ElementDesc* HUDTemplate::GetElement(const String& sName) const
{
    return Find(oElementDescs, sName);
}

HUDTemplate::ActionDesc* HUDTemplate::GetAction(const String& sName) const
{
    return Find(oActionDescs, sName);
}

HUDTemplate::TimerDesc* HUDTemplate::GetTimer(const String& sName) const
{
    return Find(oTimerDescs, sName);
}

// Removes a component with all its descendants. The list of names grows while it is being scanned,
// which walks the tree by level. With B and C under A, and D under B, it becomes A, B, C, D, and
// the removal then runs D, C, B, A. The tree exists only through sParentName, so each name costs
// one pass over the whole table.
void HUDTemplate::RemoveElement(const String& sName)
{
    // The names under this one, level by level; a name met again (parent
    // names that loop) is not followed twice.
    Array<String> aDoomed;
    // Used as a set; the stored value is not read. The starting name goes in first, so a loop such
    // as A under B under A ends when A comes up again.
    StringHashTable<uint8> oSeen;
    if (aDoomed.Add(sName) < 0 || !oSeen.Add(sName, 0)) return;
    for (uint32 i = 0; i < aDoomed.GetCount(); i++)
    {
        // A copy, because adding to aDoomed below may move the array's storage.
        const String sParent = aDoomed[i];
        for (uint32 j = 0; j < oElementDescs.GetCount(); j++)
        {
            const String& sChild = oElementDescs.GetKeyAt(j);
            if (oElementDescs.GetAt(j)->sParentName != sParent || oSeen.Contains(sChild)) continue;
            // Giving up here leaves the table whole, since nothing is removed until the full list
            // of names is known.
            if (!oSeen.Add(sChild, 0) || aDoomed.Add(sChild) < 0) return;
        }
    }
    // The deepest first, the named one last.
    bool bRemoved = false;
    // The index is tested before it is decremented, so the unsigned counter reaches 0 and stops.
    // RemoveNamed stands left of the ||, so it still runs once bRemoved is true; the other way
    // round only the first removal would happen.
    for (uint32 i = aDoomed.GetCount(); i-- > 0;) bRemoved = RemoveNamed(oElementDescs, aDoomed[i]) || bRemoved;
    if (bRemoved) SetModified(true);
}

// Removes this one description alone, unlike RemoveElement: the components under it stay and keep
// its name as their parent name.
void HUDTemplate::RemoveElementAt(uint32 i)
{
    if (RemoveAt(oElementDescs, i)) SetModified(true);
}

void HUDTemplate::RemoveAllElements()
{
    while (oElementDescs.GetCount())
    {
        // A copy, because the key goes away with its entry while the name is still needed for the
        // comparison below.
        const String sFirst = oElementDescs.GetKeyAt(0);
        RemoveElement(sFirst);
        // Should the table have refused to follow the children, the first
        // one still goes.
        if (oElementDescs.GetCount() && oElementDescs.GetKeyAt(0) == sFirst) RemoveElementAt(0);
    }
}

// An unknown name changes nothing and does not mark the template as modified.
void HUDTemplate::RemoveAction(const String& sName)
{
    if (RemoveNamed(oActionDescs, sName)) SetModified(true);
}

void HUDTemplate::RemoveActionAt(uint32 i)
{
    if (RemoveAt(oActionDescs, i)) SetModified(true);
}

void HUDTemplate::RemoveAllActions()
{
    while (oActionDescs.GetCount()) RemoveActionAt(0);
}

void HUDTemplate::RemoveTimer(const String& sName)
{
    if (RemoveNamed(oTimerDescs, sName)) SetModified(true);
}

void HUDTemplate::RemoveTimerAt(uint32 i)
{
    if (RemoveAt(oTimerDescs, i)) SetModified(true);
}

void HUDTemplate::RemoveAllTimers()
{
    while (oTimerDescs.GetCount()) RemoveTimerAt(0);
}

//------------------------------------------------------------------------------
// Reading one section: every value must lie inside it. The first that does
// not cuts the section: nothing more is read from it, and the load fails.
//------------------------------------------------------------------------------
namespace
{
class SectionReader
{
public:
    // The start is taken before BeginReadSection moves the cursor. The section's size is a 4-byte
    // field not counted in the size itself, hence the 4: a section starting at 100 with size 50
    // ends at 154. The sum is 64 bits wide so that a huge stored size cannot wrap to a small end.
    explicit SectionReader(File& o) : oFile(o), bCut(false)
    {
        const uint32 iStart = o.GetCursor();
        o.BeginReadSection();
        iEnd = (uint64)iStart + 4 + o.GetCurrentSectionSize();
    }
    // Closes the section when the reader goes out of scope, on early returns too. The next section
    // may only be begun after that, so a reader's scope must end before another one starts on the
    // same file.
    ~SectionReader() { oFile.EndReadSection(); }

    bool IsCut() const { return bCut; }
    // 0 once the cursor has reached or passed the end, so the unsigned subtraction cannot wrap.
    uint32 Left() const { return oFile.GetCursor() < iEnd ? (uint32)(iEnd - oFile.GetCursor()) : 0; }

    // The typed readers return 0 after a cut instead of reporting it, so callers may read on in a
    // row and ask IsCut at the end.
    uint8 U8() { return Value<uint8>(); }
    int16 S16() { return Value<int16>(); }
    uint16 U16() { return Value<uint16>(); }
    uint32 U32() { return Value<uint32>(); }
    float F32() { return Value<float>(); }
    Vector2 V2()
    {
        // Read into a variable first: C++ does not fix the order in which arguments are evaluated,
        // so two reads inside one call could swap x and y.
        const float x = F32();
        return Vector2(x, F32());
    }
    // The colour word as the file holds it: four bytes.
    GFXColor Color() { return Value<GFXColor>(); }
    String Text()
    {
        String s;
        // The length is read first only to check it against the section; the cursor then goes back
        // so that GetSecureString reads the string from its start, length included. With 12 bytes
        // left the length takes 4, so a string of 8 still fits and one of 9 cuts the section and
        // gives an empty string.
        const uint32 iAt = oFile.GetCursor();
        const uint32 n = U32();
        if (bCut || !Fits(n)) return s;
        oFile.SetCursor(iAt);
        oFile.GetSecureString(s, n);
        return s;
    }

private:
    // A value of the file's width for T, 0 when the section has no room.
    template <typename T>
    T Value()
    {
        // Starts as a zero value, which is what the caller gets when nothing is read.
        T v = T();
        if (Fits(sizeof(T))) oFile >> v;
        return v;
    }
    // The cut is permanent: after one failure even a value that would fit is refused. Otherwise
    // the reading would go on out of step with the fields.
    bool Fits(uint32 n)
    {
        if (!bCut && n <= Left()) return true;
        bCut = true;
        return false;
    }

    // Not owned; the file has to outlive the reader.
    File& oFile;
    uint64 iEnd;
    bool bCut;
};
} // namespace

//------------------------------------------------------------------------------
// Loading
//------------------------------------------------------------------------------
namespace
{
// Pairs the type asked of the factory with the message logged on failure. The message is used as a
// format string and must hold exactly one %s, for the stored name.
struct ReferenceKind
{
    Resource::Type eType;
    const char* pWarning;
};
const ReferenceKind kTextureRef = {Resource::kTypeTexture, "Could not load texture : '%s'"};
const ReferenceKind kFontRef = {Resource::kTypeFont, "Could not load font : '%s'"};
const ReferenceKind kMovieRef = {Resource::kTypeMovie, "Could not load movie : '%s'"};
const ReferenceKind kRenderMapRef = {Resource::kTypeRenderMap, "Could not load rendermap : '%s'"};
const ReferenceKind kPixelMapRef = {Resource::kTypePixelMap, "Could not load pixelmap : '%s'"};
} // namespace

namespace
{
// Reads one element description's fields after its name and type.
class ElementReader
{
public:
    // Keeps a reference to the section reader, so all fields advance one shared cursor. The order
    // of the calls in this class is therefore the file format itself, and v decides which fields
    // exist.
    ElementReader(SectionReader& o, uint8 iFileVersion) : r(o), v(iFileVersion) {}

    // The resource of the stored name, with one reference for the caller;
    // null for an empty name, or with the kind's warning when it cannot be
    // had.
    template <typename T>
    T* Reference(const ReferenceKind& oKind)
    {
        // The name is read before anything can fail, so the cursor is past this field whether or
        // not the resource is found.
        const String sName = r.Text();
        if (sName.IsEmpty()) return nullptr;
        ResourceFactory* pFactory = Resource::GetFactory();
        // Files hold names without the pack, so the name of the current pack is put in front
        // before the search. Without a factory the result is null and the warning below is logged.
        Resource* p = pFactory ? pFactory->GetResource(oKind.eType, Kernel::GetInstance()->GetPackName() + sName)
                               : nullptr;
        // The cast at the end does not check the type, so a resource of another type is given back
        // here and treated as not found.
        if (p && p->GetType() != oKind.eType)
        {
            p->Release();
            p = nullptr;
        }
        if (!p) Log::WarningF(Log::kCategoryLoadSave, oKind.pWarning, sName.GetBuffer());
        return static_cast<T*>(p);
    }

    // Reference hands over one reference and the setter adds its own, so the first is released
    // afterwards: the count goes up by two and down by one, and the description holds exactly one.
    // Null also goes to the setter, which clears the field.
    template <typename T, typename Setter>
    void ReferenceInto(const ReferenceKind& oKind, HUDTemplate::ElementDesc& d, Setter fSet)
    {
        T* p = Reference<T>(oKind);
        (d.*fSet)(p);
        if (p) p->Release();
    }

    // Fields missing from a version take no bytes, so their tests must not be dropped or moved. In
    // a version 7 file the case byte follows the letter spacing directly, and after it come the
    // two alignments; line spacing, encoding and direction get fixed values.
    void Text(HUDTemplate::TextDesc& o)
    {
        o.sText = r.Text();
        o.fHeight = r.F32();
        o.fLetterSpacing = r.F32();
        o.fLineSpacing = v >= 8 ? r.F32() : kDefaultLineSpacing;
        o.iCase = r.U8();
        o.iEncoding = v >= 11 ? r.U8() : 0;
        o.iDirection = v >= 12 ? r.U8() : 0;
        o.iHorizontalAlignment = r.U8();
        o.iVerticalAlignment = r.U8();
    }

    // Reads the fields that all kinds share, in the order in which WriteElements puts them.
    void Common(HUDTemplate::ElementDesc& d)
    {
        d.sParentName = r.Text();
        d.iFlags = r.U32();
        d.iOrigin = v >= 5 ? r.U8() : 0;
        d.vPosition = r.V2();
        d.vSize = r.V2();
        d.fRotation = r.F32();
        // The value is dropped, but its four bytes have to be passed to reach the opacity;
        // WriteElements puts 0.0f there.
        r.F32(); // reserved
        d.iOpacity = r.U8();
        d.iFillMode = r.U8();
        d.iBlendMode = v >= 7 ? r.U8() : 0;
        d.iShape = r.U8();
        d.iZOrder = r.U8();
        d.fCornerRadius = v >= 4 ? r.F32() : kDefaultCornerRadius;
        d.cBackgroundColor = r.Color();
        d.cForegroundColor = r.Color();
        d.cBorderColor = r.Color();
        ReferenceInto<GFXTexture>(kTextureRef, d, &HUDTemplate::ElementDesc::SetBackgroundImage);
        if (v >= 11)
        {
            d.vBackgroundImageUVOffset = r.V2();
            d.vBackgroundImageUVScale = r.V2();
            d.iBackgroundImageAddressingModeU = r.U8();
            d.iBackgroundImageAddressingModeV = r.U8();
        }
        else
        {
            // No offset and a scale of 1 leave the image's coordinates unchanged.
            d.vBackgroundImageUVOffset = Vector2(0.0f, 0.0f);
            d.vBackgroundImageUVScale = Vector2(1.0f, 1.0f);
            d.iBackgroundImageAddressingModeU = 1;
            d.iBackgroundImageAddressingModeV = 1;
        }
        // Below version 2 no names are stored and the entries stay as the new description has
        // them.
        if (v >= 2)
        {
            for (String& s : d.aEventActionNames) s = r.Text();
        }
    }

    // The list part grew at its end, in versions 6 and 10, so defaults are set first and the
    // method returns where an older file stops. Line spacing, encoding and direction were put in
    // the middle and need their own tests.
    void List(HUDTemplate::ElementDesc& d)
    {
        HUDTemplate::ListDesc& o = d.oList;
        o.iFlags = r.U8();
        o.fTextHeight = r.F32();
        o.fTextLetterSpacing = r.F32();
        o.fTextLineSpacing = v >= 8 ? r.F32() : kDefaultLineSpacing;
        o.iTextCase = r.U8();
        o.iTextEncoding = v >= 11 ? r.U8() : 0;
        o.iTextDirection = v >= 12 ? r.U8() : 0;
        o.fTextLeftMargin = r.F32();
        o.fTextRightMargin = r.F32();
        ReferenceInto<GFXFont>(kFontRef, d, &HUDTemplate::ElementDesc::SetListFont);
        o.sOnSelectionChangedAction = r.Text();
        o.fItemsHeight = r.F32();
        // The component's own defaults where the version has no field.
        o.cItemsBackgroundColorOdd = GFXColor(0x444444CCu);
        o.cItemsBackgroundColorEven = GFXColor(0x444444CCu);
        o.cItemsBackgroundColorSelected = GFXColor(0x444444FFu);
        o.cItemsForegroundColorSelected = GFXColor(0xFFFF00FFu);
        o.cScrollBarBackgroundColor = GFXColor(0x000000FFu);
        o.cScrollBarForegroundColor = GFXColor(0x666666FFu);
        o.cScrollBarArrowColor = GFXColor(0x555555FFu);
        o.fScrollBarWidth = kDefaultScrollBarSize;
        o.fArrowsHeight = kDefaultScrollBarSize;
        // Nothing more is stored for a list below version 6; the item and scroll bar images stay
        // unset and the colours above remain.
        if (v < 6) return;
        ReferenceInto<GFXTexture>(kTextureRef, d, &HUDTemplate::ElementDesc::SetListItemsBackgroundImage);
        ReferenceInto<GFXTexture>(kTextureRef, d, &HUDTemplate::ElementDesc::SetListItemsBackgroundImageSelected);
        o.cItemsBackgroundColorOdd = r.Color();
        o.cItemsBackgroundColorEven = r.Color();
        o.cItemsBackgroundColorSelected = r.Color();
        o.cItemsForegroundColorSelected = r.Color();
        o.cScrollBarBackgroundColor = r.Color();
        o.cScrollBarForegroundColor = r.Color();
        o.cScrollBarArrowColor = r.Color();
        for (uint32 i = 0; i < HUDTemplate::kScrollBarImageCount; i++)
        {
            // Fetched by hand because the setter also takes an index, which ReferenceInto cannot
            // pass. The extra reference is given back in the same way.
            GFXTexture* p = Reference<GFXTexture>(kTextureRef);
            d.SetListScrollBarImage(i, p);
            if (p) p->Release();
        }
        // Versions 6 to 9 stop after the images and keep the default width and arrow height.
        if (v < 10) return;
        o.fScrollBarWidth = r.F32();
        o.fArrowsHeight = r.F32();
    }

    // Reads the part that belongs to the type byte. Each case has to consume exactly what the same
    // case in WriteElements puts out, or all later components are read from the wrong place.
    void Kind(HUDTemplate::ElementDesc& d)
    {
        typedef HUDTemplate::ElementDesc D;
        switch (d.iType)
        {
        case kKindButton:
            Text(d.oButton);
            // Version 0 stores only the text. Versions 1 and 2 add the font and the clicked
            // action, and from version 3 the click action stands between those two.
            if (v < 1) break;
            ReferenceInto<GFXFont>(kFontRef, d, &D::SetButtonFont);
            if (v >= 3) d.sButtonOnClickAction = r.Text();
            d.sButtonOnClickedAction = r.Text();
            break;
        case kKindList:
            List(d);
            break;
        case kKindLabel:
            Text(d.oLabel);
            if (v >= 1) ReferenceInto<GFXFont>(kFontRef, d, &D::SetLabelFont);
            break;
        case kKindEdit:
            // The flags come before the text, so in files from version 12 on this byte has to be
            // read first.
            d.iEditFlags = v >= 12 ? r.U8() : 0;
            Text(d.oEdit);
            if (v < 1) break;
            ReferenceInto<GFXFont>(kFontRef, d, &D::SetEditFont);
            d.sEditOnChangedAction = r.Text();
            break;
        case kKindMovie:
            ReferenceInto<MOVMovie>(kMovieRef, d, &D::SetMovieClip);
            break;
        case kKindProgress:
            d.iProgressValue = r.U8();
            d.iProgressBarType = r.U8();
            break;
        case kKindSlider:
            // The limits are stored before the value, and nothing here holds the value within
            // them.
            d.iSliderBarType = r.U8();
            d.iSliderMin = r.S16();
            d.iSliderMax = r.S16();
            d.iSliderValue = r.S16();
            d.sSliderOnChangedAction = r.Text();
            ReferenceInto<GFXTexture>(kTextureRef, d, &D::SetSliderThumbImage);
            break;
        case kKindRenderMap:
            ReferenceInto<GFXRenderMap>(kRenderMapRef, d, &D::SetRenderMap);
            break;
        case kKindPixelMap:
            ReferenceInto<GFXPixelMap>(kPixelMapRef, d, &D::SetPixelMap);
            break;
        case kKindCheck:
            d.iCheckFlags = v >= 12 ? r.U8() : 0;
            Text(d.oCheck);
            ReferenceInto<GFXFont>(kFontRef, d, &D::SetCheckFont);
            d.sCheckOnCheckedAction = r.Text();
            d.sCheckOnUncheckedAction = r.Text();
            ReferenceInto<GFXTexture>(kTextureRef, d, &D::SetCheckCheckedIcon);
            ReferenceInto<GFXTexture>(kTextureRef, d, &D::SetCheckUncheckedIcon);
            break;
        // A type without a part of its own takes no further bytes; the next component follows at
        // once.
        default:
            break;
        }
    }

private:
    SectionReader& r;
    uint8 v;
};
} // namespace

// Makes repeated names distinct by appending zeros. Three components named A become A, A0 and A00,
// with oSuffixes holding 0, 1 and 2 for A after each. Stored parent names are not changed, so a
// child that names A belongs to the first one.
HUDTemplate::ElementDesc* HUDTemplate::CreateElementUnique(const String& sName, uint8 iType,
                                                           StringHashTable<uint32>& oSuffixes)
{
    // Names only come into the table while a file loads, so the zeros a name
    // needed last time are still needed: the search goes on from there.
    uint32* pKnown = oSuffixes.Get(sName);
    uint32 iZeros = pKnown ? *pKnown : 0;
    String s = sName;
    for (uint32 i = 0; i < iZeros; i++) s += '0';
    // The test for an empty name is needed because CreateElement refuses one; the first nameless
    // component becomes 0, the next 00.
    while (s.IsEmpty() || oElementDescs.Contains(s))
    {
        s += '0';
        iZeros++;
    }
    if (pKnown)
        *pKnown = iZeros;
    else
        oSuffixes.Add(sName, iZeros);
    // The name is free and not empty by now, so null can only mean that the description could not
    // be allocated or entered.
    return CreateElement(s, iType);
}

bool HUDTemplate::ReadElements(File& oFile, uint8 iVersion)
{
    SectionReader r(oFile);
    ElementReader oReader(r, iVersion);
    // Lives for one load only, as the counts in it hold just while no name leaves the table.
    StringHashTable<uint32> oSuffixes;
    const uint32 iCount = r.U32();
    // The stored count is only an upper limit: if it is larger than what the section holds, the
    // first value past the end stops the loop.
    for (uint32 i = 0; i < iCount && !r.IsCut(); i++)
    {
        const String sName = r.Text();
        const uint8 iType = r.U8();
        // Name and type have to be whole before a description is made, so a cut here adds nothing.
        // A cut later, inside Common or Kind, leaves the description in the table with zeros and
        // empty strings in the remaining fields.
        if (r.IsCut()) break;
        ElementDesc* d = CreateElementUnique(sName, iType, oSuffixes);
        if (!d)
        {
            Log::ErrorF(Log::kCategoryLoadSave, "HUD template '%s' : no memory left for its components",
                        GetName().GetBuffer());
            return false;
        }
        oReader.Common(*d);
        oReader.Kind(*d);
    }
    return !r.IsCut();
}

bool HUDTemplate::ReadActions(File& oFile, uint8 iVersion)
{
    SectionReader r(oFile);
    const uint16 iCount = r.U16();
    for (uint32 i = 0; i < iCount && !r.IsCut(); i++)
    {
        // CreateAction also returns null for a name already in the table, so of two actions with
        // the same name the first is kept and the second is read past.
        const String sName = r.Text();
        // Without a name the lines are read and dropped.
        ActionDesc* a = sName.IsEmpty() ? nullptr : CreateAction(sName);
        const uint16 iLines = r.U16();
        for (uint32 j = 0; j < iLines && !r.IsCut(); j++)
        {
            const String sLine = r.Text();
            // Empty lines are not kept, so an action may end up with fewer lines than the file
            // counts.
            if (a && !sLine.IsEmpty()) a->aCommandLines.Add(sLine);
        }
        // Older files have no such text after the lines; the next action follows directly.
        if (iVersion < 9) continue;
        const String sAux = r.Text();
        if (a) a->sAuxText = sAux;
    }
    return !r.IsCut();
}

bool HUDTemplate::ReadTimers(File& oFile)
{
    SectionReader r(oFile);
    const uint16 iCount = r.U16();
    for (uint32 i = 0; i < iCount && !r.IsCut(); i++)
    {
        const String sName = r.Text();
        const uint32 iPeriod = r.U32();
        const String sAction = r.Text();
        // All three fields are read before the timer is made, so a cut one never enters the table.
        if (r.IsCut()) break;
        TimerDesc* t = CreateTimer(sName);
        // An empty or repeated name is skipped without failing the load; its fields have been read
        // already, so the next timer starts at the right place.
        if (!t) continue;
        t->iPeriod = iPeriod;
        t->sActionName = sAction;
    }
    return !r.IsCut();
}

// Reads four sections in fixed order: initial action, components, actions, timers. It adds to
// whatever the tables hold, so a template already filled goes through Reload. On failure, what was
// read up to that point stays in the tables.
bool HUDTemplate::Load()
{
    File oFile;
    uint8 iVersion = 0;
    if (!OpenForLoadAndCheckHeader(oFile, iVersion, kFileVersion)) return false;
    bool bWhole;
    {
        // The braces end this reader, and with it the section, before ReadElements begins the next
        // one.
        SectionReader r(oFile);
        sInitialActionName = r.Text();
        bWhole = !r.IsCut();
    }
    // The && chain stops at the first section that fails, so those after it are not read at all.
    bWhole = bWhole && ReadElements(oFile, iVersion) && ReadActions(oFile, iVersion) && ReadTimers(oFile);
    if (!bWhole)
        Log::ErrorF(Log::kCategoryLoadSave, "HUD template '%s' is corrupted : its data goes past a section's end",
                    GetName().GetBuffer());
    // Creating the descriptions has marked the template as modified, although it only mirrors its
    // file; this takes the mark back.
    SetModified(false);
    oFile.Close();
    return bWhole;
}

bool HUDTemplate::Reload()
{
    RemoveAllDescriptions();
    sInitialActionName.Empty();
    return Load();
}

//------------------------------------------------------------------------------
// Saving: version 12
//------------------------------------------------------------------------------
void HUDTemplate::WriteElements(File& oFile) const
{
    // The section's size is what the reader later measures every value against, so all of the
    // components' data has to be written between this and EndWriteSection.
    oFile.BeginWriteSection();
    oFile << oElementDescs.GetCount();
    for (uint32 i = 0; i < oElementDescs.GetCount(); i++)
    {
        const ElementDesc& d = *oElementDescs.GetAt(i);
        // Writes the full layout of the current version without any tests; the reader's version
        // branches must agree with it at kFileVersion. A new field needs a higher version and a
        // test on the reading side. The constant after the rotation fills the reserved float and
        // must stay a float to keep its four bytes.
        oFile << oElementDescs.GetKeyAt(i) << d.iType << d.sParentName << d.iFlags << d.iOrigin << d.vPosition
              << d.vSize << d.fRotation << 0.0f << d.iOpacity << d.iFillMode << d.iBlendMode << d.iShape
              << d.iZOrder << d.fCornerRadius << d.cBackgroundColor << d.cForegroundColor << d.cBorderColor;
        WriteReference(oFile, d.pBackgroundImage);
        oFile << d.vBackgroundImageUVOffset << d.vBackgroundImageUVScale << d.iBackgroundImageAddressingModeU
              << d.iBackgroundImageAddressingModeV;
        for (const String& s : d.aEventActionNames) oFile << s;
        // Only the part of the component's own type is saved; values set in the parts of other
        // kinds are lost when the template is saved and loaded again.
        switch (d.iType)
        {
        case kKindButton:
            WriteText(oFile, d.oButton);
            WriteReference(oFile, d.oButton.pFont);
            oFile << d.sButtonOnClickAction << d.sButtonOnClickedAction;
            break;
        case kKindList:
        {
            const ListDesc& o = d.oList;
            oFile << o.iFlags << o.fTextHeight << o.fTextLetterSpacing << o.fTextLineSpacing << o.iTextCase
                  << o.iTextEncoding << o.iTextDirection << o.fTextLeftMargin << o.fTextRightMargin;
            WriteReference(oFile, o.pFont);
            oFile << o.sOnSelectionChangedAction << o.fItemsHeight;
            WriteReference(oFile, o.pItemsBackgroundImage);
            WriteReference(oFile, o.pItemsBackgroundImageSelected);
            oFile << o.cItemsBackgroundColorOdd << o.cItemsBackgroundColorEven << o.cItemsBackgroundColorSelected
                  << o.cItemsForegroundColorSelected << o.cScrollBarBackgroundColor << o.cScrollBarForegroundColor
                  << o.cScrollBarArrowColor;
            for (const GFXTexture* p : o.aScrollBarImages) WriteReference(oFile, p);
            oFile << o.fScrollBarWidth << o.fArrowsHeight;
            break;
        }
        case kKindLabel:
            WriteText(oFile, d.oLabel);
            WriteReference(oFile, d.oLabel.pFont);
            break;
        case kKindEdit:
            // The flags go before the text here and for the check box, as the reader expects.
            oFile << d.iEditFlags;
            WriteText(oFile, d.oEdit);
            WriteReference(oFile, d.oEdit.pFont);
            oFile << d.sEditOnChangedAction;
            break;
        case kKindMovie:
            WriteReference(oFile, d.pMovieClip);
            break;
        case kKindProgress:
            oFile << d.iProgressValue << d.iProgressBarType;
            break;
        case kKindSlider:
            oFile << d.iSliderBarType << d.iSliderMin << d.iSliderMax << d.iSliderValue << d.sSliderOnChangedAction;
            WriteReference(oFile, d.pSliderThumbImage);
            break;
        case kKindRenderMap:
            WriteReference(oFile, d.pRenderMap);
            break;
        case kKindPixelMap:
            WriteReference(oFile, d.pPixelMap);
            break;
        case kKindCheck:
            oFile << d.iCheckFlags;
            WriteText(oFile, d.oCheck);
            WriteReference(oFile, d.oCheck.pFont);
            oFile << d.sCheckOnCheckedAction << d.sCheckOnUncheckedAction;
            WriteReference(oFile, d.pCheckCheckedIcon);
            WriteReference(oFile, d.pCheckUncheckedIcon);
            break;
        default:
            break;
        }
    }
    oFile.EndWriteSection();
}

void HUDTemplate::WriteActions(File& oFile) const
{
    // The counts are written as 16-bit values, while the components' count is read back as 32
    // bits; the readers use U16 and U32 accordingly.
    oFile.BeginWriteSection();
    // Save checked that every count fits its 16 bits.
    const uint16 iCount = (uint16)oActionDescs.GetCount();
    oFile << iCount;
    for (uint32 i = 0; i < iCount; i++)
    {
        const ActionDesc& a = *oActionDescs.GetAt(i);
        // The narrowed count both goes into the file and limits the loop, so the number of lines
        // written always agrees with the number stored.
        const uint16 iLines = (uint16)a.aCommandLines.GetCount();
        oFile << oActionDescs.GetKeyAt(i) << iLines;
        for (uint32 j = 0; j < iLines; j++) oFile << a.aCommandLines[j];
        oFile << a.sAuxText;
    }
    oFile.EndWriteSection();
}

void HUDTemplate::WriteTimers(File& oFile) const
{
    oFile.BeginWriteSection();
    const uint16 iCount = (uint16)oTimerDescs.GetCount();
    oFile << iCount;
    for (uint32 i = 0; i < iCount; i++)
    {
        const TimerDesc& t = *oTimerDescs.GetAt(i);
        // The same order as in ReadTimers: name, period, action.
        oFile << oTimerDescs.GetKeyAt(i) << t.iPeriod << t.sActionName;
    }
    oFile.EndWriteSection();
}

bool HUDTemplate::Save()
{
    // The action, line and timer counts are 16-bit fields: a template past
    // one of them is refused whole, before its file is touched, rather than
    // saved without what does not fit.
    const char* pTooMany = oActionDescs.GetCount() > 0xFFFF  ? "actions"
                           : oTimerDescs.GetCount() > 0xFFFF ? "timers"
                                                             : nullptr;
    // Stops at the first reason found. 65535 entries still pass; with 65536 the cast to 16 bits
    // would give 0 and the section would be written as empty.
    for (uint32 i = 0; !pTooMany && i < oActionDescs.GetCount(); i++)
        if (oActionDescs.GetAt(i)->aCommandLines.GetCount() > 0xFFFF) pTooMany = "command lines in one action";
    if (pTooMany)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "HUD template '%s' cannot be saved : more than 65535 %s",
                    GetName().GetBuffer(), pTooMany);
        return false;
    }
    // From here on the file is opened and written; the refusals above have left it alone.
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    // The initial action's name has a section of its own, which Load reads first. The order of the
    // four sections is part of the format.
    oFile.BeginWriteSection();
    oFile << sInitialActionName;
    oFile.EndWriteSection();
    WriteElements(oFile);
    WriteActions(oFile);
    WriteTimers(oFile);
    const bool bClosed = oFile.Close();
    SetModified(false);
    return bClosed;
}

//------------------------------------------------------------------------------
// Referenced resources
//------------------------------------------------------------------------------
bool HUDTemplate::SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                            bool bPassOn)
{
    bool bAdded = false;
    // Gathers the results of all calls into one flag, so the method returns true when at least one
    // of them added something.
    auto Add = [&](Resource* p, Type eType) {
        if (AddReferenceAndItsOwn(p, eType, eFilter, aReferences, bModifiedOnly, bPassOn)) bAdded = true;
    };
    // Offers the references of all kinds' parts, whatever the component's type is, so a font set
    // in an unused part is reported too although Save would not write it.
    for (uint32 i = 0; i < oElementDescs.GetCount(); i++)
    {
        const ElementDesc& d = *oElementDescs.GetAt(i);
        Add(d.pBackgroundImage, kTypeTexture);
        Add(d.oLabel.pFont, kTypeFont);
        Add(d.oEdit.pFont, kTypeFont);
        Add(d.oCheck.pFont, kTypeFont);
        Add(d.oButton.pFont, kTypeFont);
        Add(d.oList.pFont, kTypeFont);
        Add(d.pCheckCheckedIcon, kTypeTexture);
        Add(d.pCheckUncheckedIcon, kTypeTexture);
        Add(d.pSliderThumbImage, kTypeTexture);
        Add(d.pMovieClip, kTypeMovie);
        Add(d.pRenderMap, kTypeRenderMap);
        Add(d.pPixelMap, kTypePixelMap);
        Add(d.oList.pItemsBackgroundImage, kTypeTexture);
        Add(d.oList.pItemsBackgroundImageSelected, kTypeTexture);
        for (GFXTexture* p : d.oList.aScrollBarImages) Add(p, kTypeTexture);
    }
    return bAdded;
}

} // namespace EngineCore
} // namespace Torvane

//------------------------------------------------------------------------------
// hud bindings of the text properties of labels, edits, buttons, checks and
// lists: text height, letter and line spacing, alignment, case, encoding,
// direction, font and display range, and the three bindings every text kind
// shares (antialiasing on and off, the line count).
//
// Every kind's pair acts on the same fields of the component, whatever its
// kind: the kind in a binding's name says where the property shows, not
// which components it takes. So the pairs are written once per property
// and listed in one table of property by kind (QEL_HUD_TEXT_PAIRS).
//
// Setters of labels, edits, buttons and checks store a changed value and
// mark the text layout stale; an equal value changes nothing. The list's
// setters store without comparing and leave the layout as it is.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUDCommon.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

// How a kind's setters store.
enum class Store
{
    // Compared; a change marks the text layout stale.
    Layout,
    // Stored as given; the layout is left alone.
    List,
};

template <typename T>
void StoreField(HUDElement* p, T HUDElement::*pField, T v, Store eStore)
{
    if (eStore == Store::Layout)
    {
        if (p->*pField == v) return;
        p->MarkTextLayoutStale();
    }
    p->*pField = v;
}

//------------------------------------------------------------------------------
// The shapes of the properties
//------------------------------------------------------------------------------
// A fraction of an extent crossing as a percentage (x 0.01 in, x 100 out),
// without a clamp.
template <float HUDElement::*pField>
struct PercentProperty
{
    template <Store eStore>
    static int Set(const QelX::AIVariable* pIn, QelX::AIVariable*)
    {
        if (HUDElement* p = ResolveHUDComponent(pIn[0]))
            StoreField(p, pField, ReadNumber(pIn[1]) * 0.01f, eStore);
        return 0;
    }
    static int Get(const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
    {
        const HUDElement* p = ResolveHUDComponent(pIn[0]);
        return WriteNumber(pOut[0], p ? p->*pField * 100.0f : 0.0f);
    }
};

// One byte, or two (alignment: horizontal, then vertical), any value kept.
template <uint8 HUDElement::*pField, uint8 HUDElement::*pSecond = nullptr>
struct ByteProperty
{
    static constexpr int kCount = pSecond ? 2 : 1;

    template <Store eStore>
    static int Set(const QelX::AIVariable* pIn, QelX::AIVariable*)
    {
        HUDElement* p = ResolveHUDComponent(pIn[0]);
        if (!p) return 0;
        StoreField(p, pField, ReadByte(pIn[1]), eStore);
        if constexpr (pSecond != nullptr) StoreField(p, pSecond, ReadByte(pIn[2]), eStore);
        return 0;
    }
    static int Get(const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
    {
        const HUDElement* p = ResolveHUDComponent(pIn[0]);
        WriteNumber(pOut[0], p ? (float)(p->*pField) : 0.0f);
        if constexpr (pSecond != nullptr) WriteNumber(pOut[1], p ? (float)(p->*pSecond) : 0.0f);
        return kCount;
    }
};

// The glyphs drawn: positions first <= p < end of the laid-out text, each
// the low 16 bits of its number.
struct DisplayRangeProperty
{
    template <Store eStore>
    static int Set(const QelX::AIVariable* pIn, QelX::AIVariable*)
    {
        HUDElement* p = ResolveHUDComponent(pIn[0]);
        if (!p) return 0;
        StoreField(p, &HUDElement::iTextDisplayRangeStart, ReadUInt16(pIn[1]), eStore);
        StoreField(p, &HUDElement::iTextDisplayRangeEnd, ReadUInt16(pIn[2]), eStore);
        return 0;
    }
    static int Get(const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
    {
        const HUDElement* p = ResolveHUDComponent(pIn[0]);
        WriteNumber(pOut[0], p ? (float)p->iTextDisplayRangeStart : 0.0f);
        return 1 + WriteNumber(pOut[1], p ? (float)p->iTextDisplayRangeEnd : 65535.0f);
    }
};

// The component's own font by resource name: an empty name takes it away
// (the user's default font draws the text again); a font that cannot be
// had keeps the one there is.
template <void (HUDElement::*SetFont)(GFXFont*)>
struct FontProperty
{
    template <Store>
    static int Set(const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
    {
        HUDElement* p = ResolveHUDComponent(pIn[0]);
        if (!p) return WriteBoolean(pOut[0], false);
        const char* pName = ReadString(pIn[1]);
        if (!pName || !pName[0])
        {
            (p->*SetFont)(nullptr);
            return WriteBoolean(pOut[0], true);
        }
        Resource* pFont = GetScriptNamedResource(Resource::kTypeFont, pName);
        if (!pFont) return WriteBoolean(pOut[0], false);
        (p->*SetFont)(static_cast<GFXFont*>(pFont));
        pFont->Release();
        return WriteBoolean(pOut[0], true);
    }
    static int Get(const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
    {
        const HUDElement* p = ResolveHUDComponent(pIn[0]);
        return WriteString(pOut[0], p && p->pFont ? p->pFont->GetName().GetBuffer() : "");
    }
};

using TextHeight = PercentProperty<&HUDElement::fTextHeight>;
using LetterSpacing = PercentProperty<&HUDElement::fTextLetterSpacing>;
using LineSpacing = PercentProperty<&HUDElement::fTextLineSpacing>;
using Alignment = ByteProperty<&HUDElement::iTextHorizontalAlignment, &HUDElement::iTextVerticalAlignment>;
using Case = ByteProperty<&HUDElement::iTextCase>;
using Encoding = ByteProperty<&HUDElement::iTextEncoding>;
using Direction = ByteProperty<&HUDElement::iTextDirection>;
using LabelFont = FontProperty<&HUDElement::LabelSetFont>;
using EditFont = FontProperty<&HUDElement::EditSetFont>;
using ButtonFont = FontProperty<&HUDElement::ButtonSetFont>;
using CheckFont = FontProperty<&HUDElement::CheckSetFont>;
using ListFont = FontProperty<&HUDElement::ListSetTextFont>;
using DisplayRange = DisplayRangeProperty;

} // namespace

//------------------------------------------------------------------------------
// Property by kind: every set/get pair the package has, with the shape of
// its property and how the kind's setter stores. Alignment has no list pair
// (lists align per column); only labels and edits have a display range.
//------------------------------------------------------------------------------
#define QEL_HUD_TEXT_PAIRS(X)                                                                                \
    X(TextHeight, setLabelTextHeight, getLabelTextHeight, Layout)                                            \
    X(TextHeight, setEditTextHeight, getEditTextHeight, Layout)                                              \
    X(TextHeight, setButtonTextHeight, getButtonTextHeight, Layout)                                          \
    X(TextHeight, setCheckTextHeight, getCheckTextHeight, Layout)                                            \
    X(TextHeight, setListTextHeight, getListTextHeight, List)                                                \
    X(LetterSpacing, setLabelTextLetterSpacing, getLabelTextLetterSpacing, Layout)                           \
    X(LetterSpacing, setEditTextLetterSpacing, getEditTextLetterSpacing, Layout)                             \
    X(LetterSpacing, setButtonTextLetterSpacing, getButtonTextLetterSpacing, Layout)                         \
    X(LetterSpacing, setCheckTextLetterSpacing, getCheckTextLetterSpacing, Layout)                           \
    X(LetterSpacing, setListTextLetterSpacing, getListTextLetterSpacing, List)                               \
    X(LineSpacing, setLabelTextLineSpacing, getLabelTextLineSpacing, Layout)                                 \
    X(LineSpacing, setEditTextLineSpacing, getEditTextLineSpacing, Layout)                                   \
    X(LineSpacing, setButtonTextLineSpacing, getButtonTextLineSpacing, Layout)                               \
    X(LineSpacing, setCheckTextLineSpacing, getCheckTextLineSpacing, Layout)                                 \
    X(LineSpacing, setListTextLineSpacing, getListTextLineSpacing, List)                                     \
    X(Alignment, setLabelTextAlignment, getLabelTextAlignment, Layout)                                       \
    X(Alignment, setEditTextAlignment, getEditTextAlignment, Layout)                                         \
    X(Alignment, setButtonTextAlignment, getButtonTextAlignment, Layout)                                     \
    X(Alignment, setCheckTextAlignment, getCheckTextAlignment, Layout)                                       \
    X(Case, setLabelTextCase, getLabelTextCase, Layout)                                                      \
    X(Case, setEditTextCase, getEditTextCase, Layout)                                                        \
    X(Case, setButtonTextCase, getButtonTextCase, Layout)                                                    \
    X(Case, setCheckTextCase, getCheckTextCase, Layout)                                                      \
    X(Case, setListTextCase, getListTextCase, List)                                                          \
    X(Encoding, setLabelTextEncoding, getLabelTextEncoding, Layout)                                          \
    X(Encoding, setEditTextEncoding, getEditTextEncoding, Layout)                                            \
    X(Encoding, setButtonTextEncoding, getButtonTextEncoding, Layout)                                        \
    X(Encoding, setCheckTextEncoding, getCheckTextEncoding, Layout)                                          \
    X(Encoding, setListTextEncoding, getListTextEncoding, List)                                              \
    X(Direction, setLabelTextDirection, getLabelTextDirection, Layout)                                       \
    X(Direction, setEditTextDirection, getEditTextDirection, Layout)                                         \
    X(Direction, setButtonTextDirection, getButtonTextDirection, Layout)                                     \
    X(Direction, setCheckTextDirection, getCheckTextDirection, Layout)                                       \
    X(Direction, setListTextDirection, getListTextDirection, List)                                           \
    X(LabelFont, setLabelFont, getLabelFontName, Layout)                                                     \
    X(EditFont, setEditFont, getEditFontName, Layout)                                                        \
    X(ButtonFont, setButtonFont, getButtonFontName, Layout)                                                  \
    X(CheckFont, setCheckFont, getCheckFontName, Layout)                                                     \
    X(ListFont, setListTextFont, getListTextFontName, List)                                                  \
    X(DisplayRange, setLabelTextDisplayRange, getLabelTextDisplayRange, Layout)                              \
    X(DisplayRange, setEditTextDisplayRange, getEditTextDisplayRange, Layout)

#define QEL_HUD_TEXT_PAIR(property, setter, getter, store)                                                   \
    QEL_HUD_BINDING(setter)                                                                                  \
    {                                                                                                        \
        return property::Set<Store::store>(pIn, pOut);                                                       \
    }                                                                                                        \
    QEL_HUD_BINDING(getter)                                                                                  \
    {                                                                                                        \
        return property::Get(pIn, pOut);                                                                     \
    }
QEL_HUD_TEXT_PAIRS(QEL_HUD_TEXT_PAIR)
#undef QEL_HUD_TEXT_PAIR

//------------------------------------------------------------------------------
// Shared by every text kind (each is listed under several identifiers)
//------------------------------------------------------------------------------
QEL_HUD_BINDING(enableTextAntialiasing)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return 0;
    if (ReadBoolean(pIn[1]))
        p->iFlags |= HUDElement::kFlagTextAntialiased;
    else
        p->iFlags &= ~(uint32)HUDElement::kFlagTextAntialiased;
    return 0;
}

QEL_HUD_BINDING(isTextAntialiasingEnabled)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteBoolean(pOut[0], p && (p->iFlags & HUDElement::kFlagTextAntialiased));
}

// Only the component's own font counts: without one the answer is 0 even
// though the text is drawn in the user's default font.
QEL_HUD_BINDING(getTextTotalLineCount)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->ComputeTextTotalLineCount() : 0.0f);
}

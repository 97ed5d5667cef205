//------------------------------------------------------------------------------
// contenttool, HUD templates: reads a HUD description (content/HUD.xml) and
// writes each template with the template's own operations and Save:
// Resources/HUD/<name>.hud.
//
//   <HUD>
//     <Template name="Intro" initial="Start">
//       <Element name="Movie" type="movie" movie="Intro" position="50 50"
//                size="100 100"/>
//       <Action name="Start">
//         <Command id="19"><Component>Movie</Component></Command>
//         <Command id="13"><Number>2000</Number></Command>
//       </Action>
//       <Timer name="Tick" period="250" action="Start"/>
//     </Template>
//   </HUD>
//
// Element attributes (all but name and type optional):
//   type        container, button, list, label, picture, edit, movie,
//               progress, video, slider, rendermap, pixelmap, check
//   parent      the container's name
//   position    "x y" in percent of the parent (0 0 bottom left), "50 50"
//   size        "w h" in percent of the parent, "100 100"
//   origin      center, left, right, top, bottom, topleft, topright,
//               bottomleft, bottomright
//   z, opacity  0 to 255 (opacity 255 by default)
//   rotation    degrees
//   hidden, inactive, aspect, ignoremouse   "1" sets them
//   background, foreground, border   colours RRGGBBAA (00000000,
//               FFFFFFFF and 00000000 by default)
//   shape       rectangle, roundrectangle, ellipse; corner: its radius
//   image       a texture of the pack for the background; uvoffset and
//               uvscale "u v" place it (0 0 and 1 1 by default)
//   text, font, textheight (fraction of the height), halign, valign
//               (center, left, right; valign center or top)
//   movie       a movie of the pack; value (progress, 0 to 255); min, max,
//               value (slider); bartype (progress and slider: the edge the
//               bar grows from, left, right, bottom or top)
//   onclick, onclicked, onchanged, onchecked, onunchecked, onselect,
//   onfocus, onblur, onenter, onleave    action names
// <SpriteSheet> elements beside the templates are textures drawn for them
// (HUDSprites.cpp), written before any template names them.
// A command: its id (the HUD action command number) and its arguments in
// order: <Number>, <Text>, <Boolean> (0 or 1), <Component>, <Timer>,
// <Action> (names inside the template) and <Runtime> (a runtime value
// selector).
//------------------------------------------------------------------------------
#include "HUDContent.h"
#include "HUDSprites.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>

using namespace Torvane::EngineCore;
namespace fs = std::filesystem;

namespace
{

// Turns an XML description of HUD templates into saved template resources. WriteHUDTemplates
// checks the root element, makes the output folders and writes the sprite sheets before the
// templates, because a template can only name a texture whose file already exists. For each
// template, WriteTemplate creates an HUDTemplate and lets a TemplateReader bound to it add
// elements, actions and timers; then it checks the links and saves. The readers of numbers,
// colours and named values share one convention: an absent attribute succeeds and leaves the
// default alone, a malformed one prints a problem and returns false. The first failure ends the
// run, and files written before it stay.
bool Problem(const std::string& sText)
{
    fprintf(stderr, "contenttool: %s\n", sText.c_str());
    // The fixed false result lets a caller write "return Problem(...)" or "condition ||
    // Problem(...)", so that the message and the failure cannot drift apart.
    return false;
}

// A name from a short table, its index; false for an unknown one.
bool Lookup(const char* pValue, const char* const* aNames, uint32 iCount, uint8& iOut)
{
    // A null value matches nothing, and iOut is written only on a match, so a caller's default
    // survives a failed search. The first match wins, which matters for tables that hold more than
    // one empty entry.
    for (uint32 i = 0; i < iCount; i++)
    {
        if (pValue && strcmp(pValue, aNames[i]) == 0)
        {
            iOut = (uint8)i;
            return true;
        }
    }
    return false;
}

// The index is the element type number: it goes to CreateElement and is compared with the
// HUDElement::kType constants in Element, so the order must not change. Empty entries hold the
// place of numbers that have no name here. An empty type attribute matches entry 0, which Element
// refuses, so the gaps at 9 and 13 cannot be reached.
const char* const kTypes[] = {"",      "container", "button", "list",     "label",     "picture",
                              "edit",  "movie",     "progress", "",       "video",     "slider",
                              "rendermap", "",     "pixelmap", "check"};
// In this table and the four below the position of a name is the value stored in the template. The
// number of entries is passed by hand in the calls to Named, so a name added here needs the count
// changed there too.
const char* const kOrigins[] = {"center",  "left",     "right",      "top",        "bottom",
                                "topleft", "topright", "bottomleft", "bottomright"};
const char* const kShapes[] = {"rectangle", "roundrectangle", "ellipse"};
const char* const kAlignments[] = {"center", "left", "right"};
const char* const kVerticalAlignments[] = {"center", "top"};
const char* const kBarTypes[] = {"left", "right", "bottom", "top"};

class TemplateReader
{
public:
    TemplateReader(HUDTemplate& o, const std::string& sStaged) : oTemplate(o), sWork(sStaged) {}

    bool Element(const XMLNode& n);
    bool Action(const XMLNode& n);
    bool Timer(const XMLNode& n);

private:
    // Gives messages their context. A missing name is shown as empty, since this is also called
    // for nodes whose fault is that they have no name.
    std::string Where(const XMLNode& n) const
    {
        const char* p = n.Attribute("name");
        return "template '" + std::string(oTemplate.GetName().GetBuffer()) + "', <" + n.GetName().GetBuffer() +
               " name=\"" + (p ? p : "") + "\">";
    }
    // Floats separated by blanks, in the "C" locale.
    bool Floats(const XMLNode& n, const char* pAttribute, float* aOut, uint32 iCount)
    {
        // Absent means "keep the default", so the caller must fill aOut before the call.
        const char* p = n.Attribute(pAttribute);
        if (!p) return true;
        std::istringstream oIn(p);
        // The classic locale keeps the decimal point a point, whatever locale the process runs in;
        // otherwise "0.5" could stop at the 0.
        oIn.imbue(std::locale::classic());
        for (uint32 i = 0; i < iCount; i++)
        {
            if (!(oIn >> aOut[i])) return Problem(Where(n) + ": '" + pAttribute + "' needs " + std::to_string(iCount) + " numbers");
        }
        return true;
    }
    bool Byte(const XMLNode& n, const char* pAttribute, uint8& iOut)
    {
        // The current value of iOut serves as the default: with no attribute it passes through the
        // float and comes back unchanged.
        float f = iOut;
        if (!Floats(n, pAttribute, &f, 1)) return false;
        // Written as a negated range test so that a NaN, for which both comparisons are false, is
        // refused as well. The check must come before the cast, which drops the fraction: 127.9 is
        // stored as 127.
        if (!(f >= 0.0f && f <= 255.0f)) return Problem(Where(n) + ": '" + pAttribute + "' is 0 to 255");
        iOut = (uint8)f;
        return true;
    }
    bool Color(const XMLNode& n, const char* pAttribute, GFXColor& c)
    {
        const char* p = n.Attribute(pAttribute);
        if (!p) return true;
        char* pEnd = nullptr;
        const unsigned long i = strtoul(p, &pEnd, 16);
        // Both tests are needed: the length refuses a short form such as "FF0000", and the end
        // pointer refuses eight characters that stop being hexadecimal part of the way, such as
        // "FF00zz00".
        if (strlen(p) != 8 || *pEnd) return Problem(Where(n) + ": '" + pAttribute + "' is a colour RRGGBBAA");
        c = GFXColor((uint32)i);
        return true;
    }
    bool Named(const XMLNode& n, const char* pAttribute, const char* const* aNames, uint32 iCount, uint8& iOut)
    {
        const char* p = n.Attribute(pAttribute);
        if (!p) return true;
        // Problem runs only when Lookup fails, and its false becomes the result, so an unknown
        // name leaves iOut at its default.
        return Lookup(p, aNames, iCount, iOut) || Problem(Where(n) + ": unknown " + pAttribute + " '" + p + "'");
    }
    bool Flag(const XMLNode& n, const char* pAttribute) const
    {
        const char* p = n.Attribute(pAttribute);
        // Only the exact text "1" sets a flag; an absent attribute, "0" and "true" all count as
        // not set.
        return p && strcmp(p, "1") == 0;
    }
    // The pack's resource of that name, with a reference for the caller;
    // the name must be one of the files written before.
    template <typename T>
    bool Reference(const XMLNode& n, const char* pAttribute, Resource::Type eType, T*& pOut)
    {
        // Cleared first, so that an absent attribute gives success with a null pointer; callers
        // have to allow for null.
        pOut = nullptr;
        const char* p = n.Attribute(pAttribute);
        if (!p) return true;
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        bool bExists = false;
        // A resource type may be stored under several extensions, so each is tried in the staged
        // folder until one file is found. This is why textures, fonts, movies and sprite sheets
        // have to be staged before the templates that name them.
        for (uint32 i = 0; i < pFactory->GetExtensionCount(eType) && !bExists; i++)
        {
            const fs::path oPath = fs::path(sWork) / pFactory->GetResourceDirectory().GetBuffer() /
                                   pFactory->GetDirectory(eType).GetBuffer() /
                                   (std::string(p) + "." + pFactory->GetExtension(eType, i).GetBuffer());
            std::error_code oError;
            bExists = fs::is_regular_file(oPath, oError);
        }
        if (!bExists) return Problem(Where(n) + ": '" + pAttribute + "' names no resource of the pack: " + p);
        // Only the name is saved: the resource is named, not read.
        Resource* r = pFactory->SearchResource(eType, String(p));
        // Either branch leaves the caller with one reference of its own: a resource found by the
        // search gets one added, a new one brings the one from its creation. Without the AddRef, a
        // later Release would take away a reference that belongs to someone else.
        if (r)
            r->AddRef();
        else
            r = pFactory->CreatePersistantResource(eType, String(p));
        // The type is compared before the static_cast below, which checks nothing itself.
        if (!r || r->GetType() != eType) return Problem(Where(n) + ": cannot name " + p);
        pOut = static_cast<T*>(r);
        return true;
    }
    // Passes a resource to one of the setters of ElementDesc, chosen by member pointer. The setter
    // is called with null when the attribute is absent, and since the local reference is given up
    // right after the call, a setter that keeps the pointer must take its own reference.
    template <typename T, typename Setter>
    bool ReferenceInto(const XMLNode& n, const char* pAttribute, Resource::Type eType, HUDTemplate::ElementDesc& d,
                       Setter fSet)
    {
        T* p = nullptr;
        if (!Reference(n, pAttribute, eType, p)) return false;
        (d.*fSet)(p);
        if (p) p->Release();
        return true;
    }
    bool Text(const XMLNode& n, HUDTemplate::TextDesc& t)
    {
        // Shared by buttons, labels, edits and checks, each of which passes its own TextDesc.
        // Height, spacing and encoding are set before the attributes are read, so "textheight" can
        // replace the 0.6 while line spacing stays fixed.
        const char* p = n.Attribute("text");
        t.sText = p ? p : "";
        t.fHeight = 0.6f;
        t.fLineSpacing = 0.05f;
        t.iEncoding = HUDElement::kEncodingUTF8;
        if (!Floats(n, "textheight", &t.fHeight, 1) || !Named(n, "halign", kAlignments, 3, t.iHorizontalAlignment) ||
            !Named(n, "valign", kVerticalAlignments, 2, t.iVerticalAlignment))
            return false;
        GFXFont* pFont = nullptr;
        if (!Reference(n, "font", Resource::kTypeFont, pFont)) return false;
        // The pointer is assigned directly and not through a setter, so the reference obtained
        // from Reference goes along with it and is not released here, unlike in ReferenceInto and
        // the list case.
        t.pFont = pFont;
        return true;
    }
    static void SetName(String& s, const XMLNode& n, const char* pAttribute)
    {
        // An absent attribute stores the empty name. Whether a given name exists is not looked at
        // here, because the action or parent may come later in the template.
        const char* p = n.Attribute(pAttribute);
        s = p ? p : "";
    }

    // Borrowed from WriteTemplate, which creates and releases the template; the reader must not
    // outlive it.
    HUDTemplate& oTemplate;
    std::string sWork;
};

// Creates the element first and then fills in its description: attributes common to all types,
// then those of its own type. A failure part of the way leaves a half-filled element in the
// template, which does no harm because WriteTemplate then does not save it.
bool TemplateReader::Element(const XMLNode& n)
{
    const char* pName = n.Attribute("name");
    uint8 iType = 0;
    // A missing or unknown type fails the lookup; an empty one finds entry 0 and is caught by the
    // second test.
    if (!Lookup(n.Attribute("type"), kTypes, 16, iType) || iType == 0)
        return Problem(Where(n) + ": unknown type");
    HUDTemplate::ElementDesc* d = oTemplate.CreateElement(String(pName ? pName : ""), iType);
    if (!d) return Problem(Where(n) + ": the name is empty or taken");
    SetName(d->sParentName, n, "parent");

    float aPosition[2] = {50.0f, 50.0f}, aSize[2] = {100.0f, 100.0f}, fRotation = 0.0f;
    float aUVOffset[2] = {0.0f, 0.0f}, aUVScale[2] = {1.0f, 1.0f};
    // These defaults have to stand before the chain of readers below, which changes only what the
    // description gives. Fields not set here, such as the origin, z order and shape, keep the
    // value CreateElement gave them.
    d->iOpacity = 255;
    d->cForegroundColor = GFXColor(0xFFFFFFFFu);
    d->vBackgroundImageUVScale = Vector2(1.0f, 1.0f);
    d->iBackgroundImageAddressingModeU = d->iBackgroundImageAddressingModeV = 1;
    // One chain of readers, so the first bad attribute stops the rest and only its message is
    // printed. Position, size, rotation and the texture coordinates go into local arrays because
    // they are converted or packed into vectors afterwards.
    if (!Floats(n, "position", aPosition, 2) || !Floats(n, "size", aSize, 2) || !Floats(n, "rotation", &fRotation, 1) ||
        !Named(n, "origin", kOrigins, 9, d->iOrigin) || !Byte(n, "z", d->iZOrder) || !Byte(n, "opacity", d->iOpacity) ||
        !Color(n, "background", d->cBackgroundColor) || !Color(n, "foreground", d->cForegroundColor) ||
        !Color(n, "border", d->cBorderColor) || !Named(n, "shape", kShapes, 3, d->iShape) ||
        !Floats(n, "corner", &d->fCornerRadius, 1) || !Floats(n, "uvoffset", aUVOffset, 2) ||
        !Floats(n, "uvscale", aUVScale, 2) ||
        !ReferenceInto<GFXTexture>(n, "image", Resource::kTypeTexture, *d,
                                   &HUDTemplate::ElementDesc::SetBackgroundImage))
        return false;
    // Percent of the parent, as HUD actions and scripts give them.
    d->vPosition = Vector2(aPosition[0] * 0.02f - 1.0f, aPosition[1] * 0.02f - 1.0f);
    // The parent runs from -1 to 1 on both axes, so it is 2 units wide: size 100 gives 2.0 and
    // size 25 gives 0.5, with no offset. A position has 1 taken off, so 50 gives 0, the middle,
    // and 0 gives -1, the left or bottom edge.
    d->vSize = Vector2(aSize[0] * 0.02f, aSize[1] * 0.02f);
    // Degrees to radians: 90 becomes about 1.5708.
    d->fRotation = fRotation * 0.017453292f;
    d->vBackgroundImageUVOffset = Vector2(aUVOffset[0], aUVOffset[1]);
    d->vBackgroundImageUVScale = Vector2(aUVScale[0], aUVScale[1]);
    d->iFlags = HUDElement::kFlagTextAntialiased;
    // Visible and active are stored as positive flags but described by their opposites, so that an
    // element with neither attribute is both shown and active.
    if (!Flag(n, "hidden")) d->iFlags |= HUDElement::kFlagVisible;
    if (!Flag(n, "inactive")) d->iFlags |= HUDElement::kFlagActive;
    if (Flag(n, "aspect")) d->iFlags |= HUDElement::kFlagAspectInvariant;
    if (Flag(n, "ignoremouse")) d->iFlags |= HUDElement::kFlagIgnoredByMouse;
    SetName(d->aEventActionNames[HUDTemplate::kEventFocusGained], n, "onfocus");
    SetName(d->aEventActionNames[HUDTemplate::kEventFocusLost], n, "onblur");
    SetName(d->aEventActionNames[HUDTemplate::kEventMouseEnter], n, "onenter");
    SetName(d->aEventActionNames[HUDTemplate::kEventMouseLeave], n, "onleave");

    // The type index from kTypes is compared with the engine's constants here, which holds only
    // while the two numberings agree.
    switch (iType)
    {
    case HUDElement::kTypeButton:
        SetName(d->sButtonOnClickAction, n, "onclick");
        SetName(d->sButtonOnClickedAction, n, "onclicked");
        return Text(n, d->oButton);
    case HUDElement::kTypeLabel:
        return Text(n, d->oLabel);
    case HUDElement::kTypeEdit:
        SetName(d->sEditOnChangedAction, n, "onchanged");
        return Text(n, d->oEdit);
    case HUDElement::kTypeCheck:
        SetName(d->sCheckOnCheckedAction, n, "onchecked");
        SetName(d->sCheckOnUncheckedAction, n, "onunchecked");
        return Text(n, d->oCheck);
    case HUDElement::kTypeList:
    {
        SetName(d->oList.sOnSelectionChangedAction, n, "onselect");
        d->oList.fTextHeight = 0.6f;
        d->oList.fItemsHeight = 0.1f;
        d->oList.fScrollBarWidth = d->oList.fArrowsHeight = 0.05f;
        GFXFont* pFont = nullptr;
        if (!Reference(n, "font", Resource::kTypeFont, pFont)) return false;
        // The list goes through a setter, so the local reference is released afterwards; it may be
        // null when no font is given.
        d->SetListFont(pFont);
        if (pFont) pFont->Release();
        return true;
    }
    case HUDElement::kTypeMovie:
        return ReferenceInto<MOVMovie>(n, "movie", Resource::kTypeMovie, *d, &HUDTemplate::ElementDesc::SetMovieClip);
    case HUDElement::kTypeProgress:
        return Byte(n, "value", d->iProgressValue) && Named(n, "bartype", kBarTypes, 4, d->iProgressBarType);
    case HUDElement::kTypeSlider:
    {
        // Minimum, maximum and value in that order; a slider without attributes runs from 0 to 255
        // and stands at 0.
        float aRange[3] = {0.0f, 255.0f, 0.0f};
        if (!Floats(n, "min", &aRange[0], 1) || !Floats(n, "max", &aRange[1], 1) || !Floats(n, "value", &aRange[2], 1))
            return false;
        // Slider values are whole numbers, so a fraction is cut off: 12.7 is stored as 12.
        d->iSliderMin = (int16)aRange[0];
        d->iSliderMax = (int16)aRange[1];
        d->iSliderValue = (int16)aRange[2];
        if (!Named(n, "bartype", kBarTypes, 4, d->iSliderBarType)) return false;
        SetName(d->sSliderOnChangedAction, n, "onchanged");
        return true;
    }
    // Containers, pictures, videos, render maps and pixel maps have no attributes beyond the
    // common ones.
    default:
        return true;
    }
}

// Turns each <Command> into one line of text: the command number in angle brackets, then for each
// argument its kind, its length and its value. The lines keep the order of the description.
bool TemplateReader::Action(const XMLNode& n)
{
    const char* pName = n.Attribute("name");
    HUDTemplate::ActionDesc* a = oTemplate.CreateAction(String(pName ? pName : ""));
    if (!a) return Problem(Where(n) + ": the name is empty or taken");
    // The index is the kind number written into the command line, so entries must keep their
    // places; 0 and 7 have no element name.
    static const char* const aKinds[] = {"", "Number", "Text", "Boolean", "Component", "Timer", "Action", "", "Runtime"};
    const Array<XMLNode*> aCommands = n.GetChilds("Command");
    for (uint32 i = 0; i < aCommands.GetCount(); i++)
    {
        const XMLNode& c = *aCommands[i];
        int32 iCommand = 0;
        if (!c.Attribute("id", iCommand) || iCommand < 1 || iCommand > 255)
            return Problem(Where(n) + ": a <Command> needs an id from 1 to 255");
        // For example, id 19 with the component Movie gives <19><4,5>Movie, and id 13 with the
        // number 2000 gives <13><1,4>2000.
        std::string sLine = "<" + std::to_string(iCommand) + ">";
        for (uint32 j = 0; j < c.GetChildCount(); j++)
        {
            const XMLNode* pArgument = c.GetChild(j);
            // Child nodes of other kinds, such as blanks or comments between the arguments, must
            // not count as arguments.
            if (pArgument->GetKind() != XMLNode::kKindElement) continue;
            uint8 iKind = 0;
            if (!Lookup(pArgument->GetName().GetBuffer(), aKinds, 9, iKind) || iKind == 0)
                return Problem(Where(n) + ": unknown argument <" + pArgument->GetName().GetBuffer() + ">");
            const std::string sValue = pArgument->GetValue().GetBuffer();
            // The length is in bytes, not characters, and is written before the value, so a text
            // may itself contain angle brackets or commas without being escaped.
            sLine += "<" + std::to_string(iKind) + "," + std::to_string(sValue.size()) + ">" + sValue;
        }
        a->aCommandLines.Add(String(sLine.c_str()));
    }
    return true;
}

bool TemplateReader::Timer(const XMLNode& n)
{
    const char* pName = n.Attribute("name");
    HUDTemplate::TimerDesc* t = oTemplate.CreateTimer(String(pName ? pName : ""));
    if (!t) return Problem(Where(n) + ": the name is empty or taken");
    int32 iPeriod = 0;
    // A negative period has to be refused before the cast below, which would turn -1 into
    // 4294967295. Zero is accepted.
    if (!n.Attribute("period", iPeriod) || iPeriod < 0) return Problem(Where(n) + ": needs a period in milliseconds");
    t->iPeriod = (uint32)iPeriod;
    SetName(t->sActionName, n, "action");
    return true;
}

// Builds one template in memory and saves it only if all of it was read and its links hold, so a
// faulty description does not write a template file.
bool WriteTemplate(const XMLNode& n, const std::string& sWork)
{
    const char* pName = n.Attribute("name");
    // The name becomes a file name in the HUD folder, so a slash, "." and ".." are refused because
    // they would lead to another place.
    if (!pName || !pName[0] || strchr(pName, '/') || strcmp(pName, ".") == 0 || strcmp(pName, "..") == 0)
        return Problem("a <Template> needs a plain name");
    HUDTemplate* p = nullptr;
    if (!HUDTemplate::Create(&p)) return false;
    p->SetName(String(pName));
    const char* pInitial = n.Attribute("initial");
    p->SetInitialAction(String(pInitial ? pInitial : ""));
    TemplateReader oReader(*p, sWork);
    // From here on failures are carried in bOk and not returned, so that control always reaches
    // the Release at the end.
    bool bOk = true;
    for (uint32 i = 0; i < n.GetChildCount() && bOk; i++)
    {
        const XMLNode& c = *n.GetChild(i);
        if (c.GetKind() != XMLNode::kKindElement) continue;
        if (c.GetName() == "Element")
            bOk = oReader.Element(c);
        else if (c.GetName() == "Action")
            bOk = oReader.Action(c);
        else if (c.GetName() == "Timer")
            bOk = oReader.Timer(c);
        else
            bOk = Problem(std::string("template '") + pName + "': unknown <" + c.GetName().GetBuffer() + ">");
    }
    // Every name the template links must be one of its own.
    for (uint32 i = 0; i < p->GetElements().GetCount() && bOk; i++)
    {
        // Parents are looked up only after the whole template has been read, so an element may
        // stand before the container it names. An empty parent name is allowed.
        const String& sParent = p->GetElements().GetAt(i)->sParentName;
        if (!sParent.IsEmpty() && !p->GetElement(sParent))
            bOk = Problem(std::string("template '") + pName + "': no parent '" + sParent.GetBuffer() + "'");
    }
    // An empty initial action is allowed. The alternatives are tried from left to right, so
    // Problem prints only when a name was given and no action has it.
    bOk = bOk && (p->GetInitialAction().IsEmpty() || p->GetAction(p->GetInitialAction()) ||
                  Problem(std::string("template '") + pName + "': no initial action"));
    bOk = bOk && (p->Save() || Problem(std::string("cannot write the HUD template '") + pName + "'"));
    p->Release();
    return bOk;
}

} // namespace

// Expects the kernel and its resource factory to exist already, as the folder names and extensions
// come from there.
bool WriteHUDTemplates(const std::string& sDescription, const std::string& sWork)
{
    XMLObject oDescription;
    if (!oDescription.CreateFromFile(sDescription.c_str()) || oDescription.HasError())
        return Problem("cannot read the HUD description '" + sDescription + "'");
    const XMLNode* pRoot = oDescription.RootElement();
    if (!pRoot || pRoot->GetName() != "HUD") return Problem("'" + sDescription + "' has no <HUD> root element");
    const ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    std::error_code oError;
    fs::create_directories(fs::path(sWork) / pFactory->GetResourceDirectory().GetBuffer() /
                               pFactory->GetDirectory(Resource::kTypeHUDTemplate).GetBuffer(),
                           oError);
    // The error code is tested and not the result of create_directories, which is also false when
    // the folder was there before.
    if (oError) return Problem("cannot create the HUD folder: " + oError.message());
    const fs::path oTextures = fs::path(sWork) / pFactory->GetResourceDirectory().GetBuffer() /
                               pFactory->GetDirectory(Resource::kTypeTexture).GetBuffer();
    fs::create_directories(oTextures, oError);
    if (oError) return Problem("cannot create the texture folder: " + oError.message());
    // Sheets are gathered and written ahead of all templates, wherever they stand in the
    // description, because Reference looks for their files on disk.
    const Array<XMLNode*> aSheets = pRoot->GetChilds("SpriteSheet");
    for (uint32 i = 0; i < aSheets.GetCount(); i++)
    {
        // A sheet never takes the place of a texture the pack already has.
        const char* pName = aSheets[i]->Attribute("name");
        // The name is tried with each texture extension, so a sheet cannot hide behind a texture
        // of the same name in another format. A sheet without a name skips the loop and is refused
        // by WriteHUDSpriteSheet.
        for (uint32 j = 0; pName && j < pFactory->GetExtensionCount(Resource::kTypeTexture); j++)
        {
            const fs::path oPath =
                oTextures / (std::string(pName) + "." + pFactory->GetExtension(Resource::kTypeTexture, j).GetBuffer());
            if (fs::exists(oPath, oError)) return Problem(std::string("the sprite sheet '") + pName + "' is a texture already");
        }
        if (!WriteHUDSpriteSheet(*aSheets[i], sWork)) return false;
    }
    const Array<XMLNode*> aTemplates = pRoot->GetChilds("Template");
    for (uint32 i = 0; i < aTemplates.GetCount(); i++)
    {
        if (!WriteTemplate(*aTemplates[i], sWork)) return false;
    }
    return true;
}

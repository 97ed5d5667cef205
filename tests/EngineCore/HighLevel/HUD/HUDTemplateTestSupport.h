// HUD template files written byte by byte, in any version: the fields each
// version holds, in file order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QelTest
{

// Little-endian values appended one after the other.
struct HudBytes
{
    std::string s;

    HudBytes& U8(uint8_t i)
    {
        s += (char)i;
        return *this;
    }
    HudBytes& U16(uint16_t i) { return U8((uint8_t)i).U8((uint8_t)(i >> 8)); }
    HudBytes& S16(int16_t i) { return U16((uint16_t)i); }
    HudBytes& U32(uint32_t i) { return U16((uint16_t)i).U16((uint16_t)(i >> 16)); }
    HudBytes& F32(float f)
    {
        uint32_t i;
        memcpy(&i, &f, 4);
        return U32(i);
    }
    HudBytes& Str(const std::string& t)
    {
        U32((uint32_t)t.size());
        s += t;
        return *this;
    }
    // A colour word (red << 24 | green << 16 | blue << 8 | alpha).
    HudBytes& Color(uint32_t i) { return U32(i); }
    // A 32-bit byte count, then the body.
    HudBytes& Section(const HudBytes& o) { return U32((uint32_t)o.s.size()).Raw(o.s); }
    HudBytes& Raw(const std::string& t)
    {
        s += t;
        return *this;
    }
};

// The resource header of a HUD template of that version.
inline HudBytes HudHeader(uint8_t iVersion)
{
    HudBytes o;
    o.Raw(std::string("\x03\0\0\0NcX", 7)).U8(iVersion);
    return o;
}

// One element as a writer of version v puts it; the common values are
// fixed, what differs is named here.
struct HudElement
{
    std::string sName;
    uint8_t iType = 1;
    std::string sParent;
    // The texture the background names ("" for none).
    std::string sImage;
    // The font the kinds with one name.
    std::string sFont;
    float fReserved = 0.0f;
    // Slider value, minimum and maximum.
    int16_t iSliderValue = 0, iSliderMin = 0, iSliderMax = 0;
    std::string sText = "hello";
};

inline void HudTextGroup(HudBytes& b, uint8_t v, const HudElement& e)
{
    b.Str(e.sText).F32(0.1f).F32(0.02f);
    if (v >= 8) b.F32(0.3f);
    b.U8(1);
    if (v >= 11) b.U8(1);
    if (v >= 12) b.U8(1);
    b.U8(2).U8(1);
}

inline void HudElementBytes(HudBytes& b, uint8_t v, const HudElement& e)
{
    b.Str(e.sName).U8(e.iType).Str(e.sParent).U32(0x03);
    if (v >= 5) b.U8(5);
    b.F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f).F32(0.5f).F32(e.fReserved).U8(200).U8(1);
    if (v >= 7) b.U8(2);
    b.U8(1).U8(3);
    if (v >= 4) b.F32(0.25f);
    b.Color(0x11223344).Color(0x55667788).Color(0x99AABBCC).Str(e.sImage);
    if (v >= 11) b.F32(0.5f).F32(0.25f).F32(2.0f).F32(3.0f).U8(0).U8(2);
    if (v >= 2) b.Str("fg").Str("fl").Str("me").Str("ml");
    switch (e.iType)
    {
    case 2: // button
        HudTextGroup(b, v, e);
        if (v >= 1)
        {
            b.Str(e.sFont);
            if (v >= 3) b.Str("click");
            b.Str("clicked");
        }
        break;
    case 3: // list
        b.U8(0x21).F32(0.1f).F32(0.02f);
        if (v >= 8) b.F32(0.3f);
        b.U8(1);
        if (v >= 11) b.U8(1);
        if (v >= 12) b.U8(1);
        b.F32(0.01f).F32(0.02f).Str(e.sFont).Str("picked").F32(0.15f);
        if (v >= 6)
        {
            b.Str(e.sImage).Str("");
            for (uint32_t c = 1; c <= 7; c++) b.Color(0x01010101u * c);
            for (int i = 0; i < 8; i++) b.Str(i == 3 ? e.sImage : "");
            if (v >= 10) b.F32(0.2f).F32(0.1f);
        }
        break;
    case 4: // label
        HudTextGroup(b, v, e);
        if (v >= 1) b.Str(e.sFont);
        break;
    case 6: // edit
        if (v >= 12) b.U8(1);
        HudTextGroup(b, v, e);
        if (v >= 1) b.Str(e.sFont).Str("changed");
        break;
    case 7: // movie: none
        b.Str("");
        break;
    case 8: // progress
        b.U8(77).U8(2);
        break;
    case 11: // slider
        b.U8(1).S16(e.iSliderMin).S16(e.iSliderMax).S16(e.iSliderValue).Str("slid").Str(e.sImage);
        break;
    case 15: // check
        if (v >= 12) b.U8(1);
        HudTextGroup(b, v, e);
        b.Str(e.sFont).Str("on").Str("off").Str(e.sImage).Str("");
        break;
    default:
        break;
    }
}

struct HudAction
{
    std::string sName;
    std::vector<std::string> aLines;
    std::string sAux;
};

struct HudTimer
{
    std::string sName;
    uint32_t iPeriod;
    std::string sAction;
};

// A whole file: header, general, elements, actions, timers.
inline std::string HudFile(uint8_t v, const std::string& sInitial, const std::vector<HudElement>& aElements,
                           const std::vector<HudAction>& aActions = {}, const std::vector<HudTimer>& aTimers = {})
{
    HudBytes oGeneral, oElements, oActions, oTimers;
    oGeneral.Str(sInitial);
    oElements.U32((uint32_t)aElements.size());
    for (const HudElement& e : aElements) HudElementBytes(oElements, v, e);
    oActions.U16((uint16_t)aActions.size());
    for (const HudAction& a : aActions)
    {
        oActions.Str(a.sName).U16((uint16_t)a.aLines.size());
        for (const std::string& s : a.aLines) oActions.Str(s);
        if (v >= 9) oActions.Str(a.sAux);
    }
    oTimers.U16((uint16_t)aTimers.size());
    for (const HudTimer& t : aTimers) oTimers.Str(t.sName).U32(t.iPeriod).Str(t.sAction);
    return HudHeader(v).Section(oGeneral).Section(oElements).Section(oActions).Section(oTimers).s;
}

// A command line: the command number, then arguments of (kind, payload).
inline std::string HudLine(int iCommand, const std::vector<std::pair<int, std::string>>& aArguments)
{
    std::string s = "<" + std::to_string(iCommand) + ">";
    for (const auto& a : aArguments)
        s += "<" + std::to_string(a.first) + "," + std::to_string(a.second.size()) + ">" + a.second;
    return s;
}

} // namespace QelTest

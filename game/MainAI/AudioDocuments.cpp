// The level documents of the ride: a Classic stage's or a song's analysis
// (its steps, its bass hits and a record about the song) read into the
// tables the track generators consume, the song mode's roll patterns read a
// step at a time, and the top list's rows taken from a text.
//
// Elements and attributes are found by position, as the documents are
// written; only the step elements are told apart by name. Every number comes
// through string.toNumber, and one that is no finite number is read as none:
// an infinite or undefined time or roll never reaches a table, a clock or a
// placement.
#include "MainAI/MainAI.h"

#include <cmath>
#include <initializer_list>

namespace
{
using QelX::AIVariable;

// Attribute i of an element by position, nil when it has none.
AIVariable AttributeText(const AIVariable& hElement, int i)
{
    const AIVariable hAttribute = QelX::xml.getElementAttributeAt(hElement, i);
    return hAttribute ? QelX::xml.getAttributeValue(hAttribute) : AIVariable();
}

// The number a text holds; nil for no number, and for a number past the
// float range or undefined, which the document's author cannot have meant.
AIVariable FiniteNumber(const AIVariable& sText, int& iUnusable)
{
    const AIVariable n = QelX::string.toNumber(sText);
    if (n.IsNumber() && std::isfinite(n.GetNumberValue())) return n;
    if (n.IsNumber()) iUnusable++;
    return AIVariable();
}

// A time of the document cut to a tenth, as the clocks compare them.
AIVariable Tenths(const AIVariable& n)
{
    return QelX::math.trunc(n, 1);
}
} // namespace

bool MainAI::ParseAudioXml()
{
    for (const AIVariable& h : {aClassicModel(), aClassicRandom(), aClassicRotation(), tAudioTimeTable(),
                                songModeSpeed(), tGeneratorTime(), tBassSnareFX(), tFlareTimeTable()})
        QelX::table.empty(h);
    iClassicStepsOwed = 0;

    const bool bSongMode = sGameMode() == "songmode";
    int iUnusable = 0;
    const AIVariable hRoot = QelX::xml.getRootElement(hAudioXML());

    const AIVariable hSteps = QelX::xml.getElementChildAt(hRoot, 0);
    if (hSteps)
    {
        AIVariable hElement = QelX::xml.getElementFirstChild(hSteps);
        QelX::log.message("PARSE SOUND XML, ", QelX::xml.getElementName(hElement));
        for (; hElement; hElement = QelX::xml.getElementNextSibling(hElement))
        {
            const AIVariable sName = QelX::xml.getElementName(hElement);
            if (sName == "STEP")
            {
                const AIVariable t = Tenths(FiniteNumber(AttributeText(hElement, 0), iUnusable));
                QelX::table.add(tAudioTimeTable(), t);
                if (bSongMode)
                {
                    QelX::table.add(tFlareTimeTable(), t + 3.0f);
                    const AIVariable sSpeed = AttributeText(hElement, 1);
                    if (sSpeed != "nil")
                    {
                        const AIVariable nSpeed = FiniteNumber(sSpeed, iUnusable);
                        QelX::table.add(songModeSpeed(), nSpeed);
                        QelX::table.add(tGeneratorTime(), nSpeed);
                    }
                    QelX::table.add(aClassicModel(), AttributeText(hElement, 2));
                }
                else
                {
                    QelX::table.add(aClassicModel(), FiniteNumber(AttributeText(hElement, 1), iUnusable));
                    QelX::table.add(aClassicRotation(), FiniteNumber(AttributeText(hElement, 2), iUnusable));
                    QelX::table.add(aClassicRandom(), FiniteNumber(AttributeText(hElement, 3), iUnusable));
                }
            }
            else if (sName == "BASS")
                QelX::table.add(tBassSnareFX(), Tenths(FiniteNumber(AttributeText(hElement, 0), iUnusable)));
        }
    }

    const AIVariable hSong = QelX::xml.getElementChildAt(hRoot, 1);
    if (hSong)
    {
        const AIVariable hRecord = QelX::xml.getElementFirstChild(hSong);
        QelX::log.message(QelX::xml.getElementName(hRecord));
        if (hRecord)
        {
            const AIVariable sReference = AttributeText(hRecord, 2);
            QelX::log.message("TITLETValue ", sReference);
            postEvent(0, "iPodLoadSong", sReference);

            AIVariable sArtist = AttributeText(hRecord, 1);
            if ((bool)QelX::string.contains(sArtist, " ")) sArtist = QelX::string.replace(sArtist, " ", "");
            sSongArtist(sArtist);
            sSongTitle(AttributeText(hRecord, 0));
            // A tempo that is no number takes the variable's first value, not
            // the last song's (and its speed class).
            const AIVariable nTempo = FiniteNumber(AttributeText(hRecord, 4), iUnusable);
            songModeBMP(nTempo.IsNil() ? AIVariable(0.0f) : nTempo);

            AIVariable nSeed;
            if (bSongMode)
            {
                const AIVariable sSeed = AttributeText(hRecord, 3);
                nSeed = FiniteNumber(QelX::string.getSubString(sSeed, 0, 9), iUnusable);
                QelX::log.message("RANDOM SEED ", sSeed);
            }
            else
                nSeed = QelX::math.roundToNearestInteger(QelX::math.random(0, 1000000));
            QelX::math.resetRandomSeed(nSeed);
        }
    }

    if (iUnusable > 0)
        QelX::log.error("The level document holds "
                        << AIVariable(iUnusable)
                        << " values that are no finite number: each is read as none");

    nAudioResetTime(QelX::table.getLast(tAudioTimeTable()));
    bXMLread(true);
    QelX::log.message("TABLE LAST ", nAudioResetTime());
    return QelX::table.getSize(tAudioTimeTable()) > 0.0f;
}

void MainAI::GetSongPattern()
{
    const AIVariable hPattern = QelX::xml.getElementFirstChildWithName(
        QelX::xml.getRootElement(SongPatterns()), "PATTERN" << SongPatternNumber());
    if (!hPattern) return;
    const AIVariable hStep = QelX::xml.getElementChildAt(hPattern, SongPatternCounter());
    if (!hStep) return;
    int iUnusable = 0;
    nSongPatternRotation(FiniteNumber(AttributeText(hStep, 0), iUnusable));
    nSongModel(FiniteNumber(AttributeText(hStep, 1), iUnusable));
    SongPatternCounter(SongPatternCounter() + 1);
}

void MainAI::GetNewMarkerData(const AIVariable& sName, const AIVariable& sText)
{
    AIVariable sDigits = "";
    const float fLast = QelX::string.getLength(sText).GetNumberValue() - 1.0f;
    for (int i = 0; (float)i <= fLast; i++)
    {
        const AIVariable c = QelX::string.getSubString(sText, i, 1);
        const char* p = c.IsString() ? c.GetStringValue() : "";
        if (!(p[0] >= '0' && p[0] <= '9' && p[1] == 0)) break;
        sDigits = sDigits << c;
    }
    QelX::table.add(tableNames(), sName);
    QelX::table.add(tableScores(), sDigits);
}

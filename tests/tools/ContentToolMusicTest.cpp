// The shipped pack's music, decoded by the engine's Ogg Vorbis reader and
// measured: every music (and the HUD's menu music) is heard as music, loud
// enough, never silent for long, its strongest partials on the tempered
// scale; the stage songs keep their tempos and open with intros of their
// length; and the analyses fall on the notes they analyse.
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "tools/MusicAnalysis.h"
#include "tools/ShippedSongs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace Torvane::EngineCore;
using QelTest::AudioRules;
using QelTest::DecodedMusic;

namespace
{

class ContentToolMusic : public QelTest::ShippedSongsTest
{
protected:
    const DecodedMusic& Music(const std::string& sEntry)
    {
        DecodedMusic& o = oDecoded[sEntry];
        if (o.aSamples.empty()) o = QelTest::DecodeMusic(Entry(sEntry));
        EXPECT_FALSE(o.aSamples.empty()) << sEntry << " decodes";
        return o;
    }
    static std::string StageMusic(int iStage)
    {
        return "Resources/Musics/stage" + std::to_string(iStage) + "_music0.mus";
    }

    // The times of an analysis's elements of one name.
    std::vector<double> Times(const std::string& sDocument, const char* pElement)
    {
        XMLObject o;
        std::vector<double> a;
        const std::string s = Entry("Songs/" + sDocument);
        if (s.empty() || !o.CreateFromString(s.c_str()) || !o.RootElement()) return a;
        const XMLNode* pSteps = o.RootElement()->FirstChildElement();
        for (uint32 i = 0; pSteps && i < pSteps->GetChildCount(); i++)
        {
            const XMLNode* p = pSteps->GetChild(i);
            if (p->GetName() == pElement && p->GetAttrCount())
                a.push_back(atof(p->GetAttr(0u)->GetValue().GetBuffer()));
        }
        return a;
    }

    std::map<std::string, DecodedMusic> oDecoded;
};

// The strongest rise within 20 ms before to 40 ms after each time.
std::vector<double> RiseAt(const std::vector<double>& aFlux, double fHop, const std::vector<double>& aTimes,
                           double fShift)
{
    std::vector<double> o;
    for (double t : aTimes)
    {
        const long iFrom = std::max(0L, std::lround((t + fShift - 0.02) / fHop));
        const long iTo = std::min((long)aFlux.size() - 1, std::lround((t + fShift + 0.04) / fHop));
        double fMost = 0.0;
        for (long i = iFrom; i <= iTo; i++) fMost = std::max(fMost, aFlux[(size_t)i]);
        o.push_back(fMost);
    }
    return o;
}

double ShareAtLeast(const std::vector<double>& a, double fThreshold)
{
    size_t n = 0;
    for (double f : a) n += f >= fThreshold;
    return a.empty() ? 0.0 : (double)n / (double)a.size();
}

double Mean(const std::vector<double>& a)
{
    double f = 0.0;
    for (double x : a) f += x;
    return a.empty() ? 0.0 : f / (double)a.size();
}

} // namespace

TEST_F(ContentToolMusic, EveryMusicIsHeardAsMusicInTune)
{
    std::vector<std::string> aEntries = EntriesUnder("Resources/Musics/");
    // The scenes' musics: the menu's, and each stage's song and loop.
    EXPECT_EQ(15u, aEntries.size());
    aEntries.push_back("Resources/Sounds/MenuMusic.snd");
    for (const std::string& sEntry : aEntries)
    {
        SCOPED_TRACE(sEntry);
        const DecodedMusic& m = Music(sEntry);
        if (m.aSamples.empty()) continue;
        EXPECT_GE(m.Seconds(), 10.0);
        const double fLevel = QelTest::RMS(m.aSamples, 0, m.aSamples.size());
        EXPECT_GT(fLevel, 0.08);
        size_t iClipped = 0;
        for (float f : m.aSamples) iClipped += std::fabs(f) >= 0.999f;
        EXPECT_LT(iClipped, m.aSamples.size() / 10000) << "clipped samples";
        // No second without sound.
        for (size_t i = 0; i + m.iRate <= m.aSamples.size(); i += m.iRate / 2)
            ASSERT_GT(QelTest::RMS(m.aSamples, i, m.iRate), 0.01) << "at " << (double)i / m.iRate << " s";

        // The strongest partials of stretches across the music lie on notes,
        // and the music sounds both low (bass) and high (melody).
        size_t iPeaks = 0, iInTune = 0, iLow = 0, iHigh = 0;
        const size_t iSize = 8192;
        for (int k = 0; k < 16; k++)
        {
            const size_t iFrom = (size_t)((m.aSamples.size() - iSize) * (k + 0.5) / 16.0);
            // Above the kick's fall, which is no note.
            for (double fHz : QelTest::SpectralPeaks(m, iFrom, iSize, 100.0, 2500.0, 6))
            {
                iPeaks++;
                iInTune += std::fabs(QelTest::CentsFromScale(fHz)) <= 25.0;
                iLow += fHz < 250.0;
                iHigh += fHz > 400.0;
            }
        }
        EXPECT_GE(iInTune * 5, iPeaks * 4) << iInTune << " of " << iPeaks << " partials in tune";
        EXPECT_GE(iLow, 4u) << "partials of a bass";
        EXPECT_GE(iHigh, 8u) << "partials of a melody";
    }
}

TEST_F(ContentToolMusic, StageSongsKeepTheirTemposAndIntroLengths)
{
    const AudioRules r = AudioRules::Read();
    const std::vector<double> aTempos = r.Numbers("tempo"), aIntros = r.Numbers("intro");
    ASSERT_EQ(4u, aTempos.size());
    ASSERT_EQ(4u, aIntros.size());
    for (int iStage = 1; iStage <= 4; iStage++)
    {
        SCOPED_TRACE(StageMusic(iStage));
        const DecodedMusic& m = Music(StageMusic(iStage));
        if (m.aSamples.empty()) continue;
        const double fTempo = QelTest::MeasureTempo(m, 90.0, 180.0);
        EXPECT_NEAR(aTempos[iStage - 1], fTempo, 0.02 * aTempos[iStage - 1]);
        // Kick and bass come in when the intro ends.
        EXPECT_NEAR(aIntros[iStage - 1], QelTest::LowBandEntry(m, 1.0), 0.1);
    }
}

TEST_F(ContentToolMusic, AnalysesFallOnTheNotesTheyAnalyse)
{
    const AudioRules r = AudioRules::Read();
    std::vector<std::pair<std::string, std::string>> aDocuments; // document, music
    for (int iStage = 1; iStage <= 4; iStage++)
        aDocuments.push_back({"stage" + std::to_string(iStage) + ".xml", StageMusic(iStage)});
    for (const QelTest::BuiltInSongRow& o : QelTest::BuiltInSongRows())
        aDocuments.push_back(
            {o.sFile, "Resources/Musics/" + QelTest::StageOfLevel(o.iTargetLevel) + "_music0.mus"});
    for (const auto& [sDocument, sMusic] : aDocuments)
    {
        SCOPED_TRACE(sDocument + " on " + sMusic);
        const DecodedMusic& m = Music(sMusic);
        if (m.aSamples.empty()) continue;
        const QelTest::BandEnvelopes e = QelTest::Envelopes(m, m.iRate / 200);
        const std::vector<double> aLow = QelTest::Flux(e.Low()), aAbove = QelTest::OnsetStrength(e);
        const std::vector<double> aSteps = Times(sDocument, "STEP"), aBass = Times(sDocument, "BASS");
        ASSERT_FALSE(aSteps.empty());
        ASSERT_FALSE(aBass.empty());
        // Steps fall where notes start, bass hits where the low band rises;
        // the same times a 32nd note late fall between the notes.
        const double f32nd = 60.0 / QelTest::MeasureTempo(m, 90.0, 180.0) / 8.0;
        const std::vector<double> aStepRise = RiseAt(aAbove, e.fHopSeconds, aSteps, 0.0),
                                  aLateStepRise = RiseAt(aAbove, e.fHopSeconds, aSteps, f32nd);
        EXPECT_GE(ShareAtLeast(aStepRise, QelTest::Percentile(aAbove, 0.75)), 0.9);
        EXPECT_GE(Mean(aStepRise), 1.5 * Mean(aLateStepRise));
        const double fLowThreshold = QelTest::Percentile(aLow, 0.95);
        EXPECT_GE(ShareAtLeast(RiseAt(aLow, e.fHopSeconds, aBass, 0.0), fLowThreshold), 0.95);
        EXPECT_LE(ShareAtLeast(RiseAt(aLow, e.fHopSeconds, aBass, f32nd), fLowThreshold), 0.5);
    }
    // A Classic stage's clock starts again after its last step: that step
    // is where the music loops.
    for (int iStage = 1; iStage <= 4; iStage++)
    {
        const std::vector<double> aSteps = Times("stage" + std::to_string(iStage) + ".xml", "STEP");
        if (!aSteps.empty())
        {
            EXPECT_NEAR(Music(StageMusic(iStage)).Seconds(), aSteps.back(), 0.01) << iStage;
        }
    }
}

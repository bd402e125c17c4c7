// Preset lists: capacity and deletion rules, the exact bytes of both preset files, reading of
// hand-edited and damaged files, safe saving, and the code page of the names.
#include "image/AdditionalUI.h"
#include "image/CodePage874.h"
#include "image/common.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <sys/resource.h>

namespace
{

// Returns the whole file as bytes. A file that cannot be opened gives the marker text
// "<unreadable>" rather than an empty string, so a missing file never matches an expected empty
// file.
std::string ReadBytes(const std::string& Path)
{
    QFile file(QString::fromStdString(Path));
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll().toStdString();
}

void WriteBytes(const std::string& Path, const std::string& Bytes)
{
    QFile file(QString::fromStdString(Path));
    // Truncate matters because the table-driven tests reuse one path: a short row must not keep
    // the tail of a longer row written before it. An ASSERT here only leaves this helper, and the
    // calling test goes on with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(Bytes.data(), qint64(Bytes.size())), qint64(Bytes.size()));
}

// Joins values into CRLF lines, as the preset files hold them.
std::string Lines(std::initializer_list<std::string> Values)
{
    std::string text;
    for (const std::string& value : Values)
        text += value + "\r\n";
    return text;
}

// Stands in for a combo box by keeping its items in a vector, so a test can compare the final list
// directly. Delete erases by index with no range check, so the calls FillComboBox makes must stay
// within Count.
class TFakeCombo : public IComboItems
{
  public:
    int32_t Count() const override { return int32_t(Items.size()); }
    void Delete(int32_t Index) override { Items.erase(Items.begin() + Index); }
    void Clear() override { Items.clear(); }
    void Add(const std::string& Text) override { Items.push_back(Text); }
    std::vector<std::string> Items;
};

// Sets the global LanguageIndex for one block scope and puts the old value back on exit. The tests
// show index 0 gives the Thai captions and index 1 gives "New Preset". FSaved is read in the
// initializer list, before the constructor body overwrites the global.
class TLanguage
{
  public:
    explicit TLanguage(int32_t Index) : FSaved(LanguageIndex) { LanguageIndex = Index; }
    ~TLanguage() { LanguageIndex = FSaved; }

  private:
    int32_t FSaved;
};

TBrushOptionPreset Brush(const std::string& Name, int32_t Multiply, Byte R, Byte G, Byte B, int32_t Size,
                         int32_t Opacity)
{
    TBrushOptionPreset preset;
    preset.Name = Name;
    preset.MultiplyColor = Multiply;
    // Aggregate order of the setting: the three colour bytes, a member left at 0, Size, Opacity,
    // then another member left at 0.
    preset.Setting = {R, G, B, 0, Size, Opacity, 0};
    return preset;
}

// Matches what Add gives a fresh entry and what a read leaves in fields the file does not reach:
// multiply 0, black, size 150, opacity 255.
TBrushOptionPreset DefaultBrush(const std::string& Name)
{
    return Brush(Name, 0, 0, 0, 0, 150, 255);
}

// Copies only the first Count entries. Items keeps spare slots past Count that can hold stale
// presets, as the Delete test shows, so comparing Items directly would include them.
std::vector<TBrushOptionPreset> Presets(const TBrushOptionPresetList& List)
{
    return {List.Items.begin(), List.Items.begin() + List.Count};
}

// Name followed by a number, built by appending (g++ 12 warns falsely on "literal" + std::string).
std::string Numbered(std::string Name, int32_t Number)
{
    Name += std::to_string(Number);
    return Name;
}

// A colour-balance preset whose every field differs from its neighbours and from the defaults.
TColorandLevelPreset DistinctBalance(const std::string& Name, int32_t Seed)
{
    // With Seed 1 this gives the levels {1,201}, {3,202} … {15,208}, gamma 1.25, deltas -1/2/-3,
    // brightness -41, contrast 31, cyan-red -99..-96, magenta-green 49..46, yellow-blue -1, 6, 13,
    // 20 and targets 239, 201, 181. Those are exactly the lines the byte-exact colour-balance test
    // expects.
    TColorandLevelPreset preset;
    preset.Name = Name;
    for (int32_t i = 0; i < 8; ++i)
        preset.Levels[size_t(i)] = {Seed + 2 * i, 200 + Seed + i};
    preset.Gamma = 0.25 + Seed;
    preset.DeltaR = -Seed;
    preset.DeltaG = Seed + 1;
    preset.DeltaB = -Seed - 2;
    preset.Brightness = -40 - Seed;
    preset.Contrast = 30 + Seed;
    for (int32_t i = 0; i < 4; ++i) {
        preset.CyanRed[size_t(i)] = -100 + i + Seed;
        preset.MagentaGreen[size_t(i)] = 50 - i - Seed;
        preset.YellowBlue[size_t(i)] = i * 7 - Seed;
    }
    preset.PreserveLuminosity = 1;
    preset.TargetR = Byte(240 - Seed);
    preset.TargetG = Byte(200 + Seed);
    preset.TargetB = Byte(180 + Seed);
    return preset;
}

// The fourth level pair's Low value is not in the file, so it comes back as 0.
TColorandLevelPreset AsReadBack(TColorandLevelPreset Preset)
{
    Preset.Levels[3].Low = 0;
    return Preset;
}

class PresetFiles : public ::testing::Test
{
  protected:
    // Every path lies inside the fixture's own QTemporaryDir, which removes itself and its
    // contents when the fixture is destroyed.
    std::string PathOf(const std::string& Name) const
    {
        return QDir(FDir.path()).filePath(QString::fromStdString(Name)).toStdString();
    }
    QStringList Entries() const
    {
        // Hidden entries are listed as well, so the save tests see any leftover file, whatever its
        // name.
        return QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir FDir;
};

} // namespace

// ---- Lists ------------------------------------------------------------------------------------------

TEST(PresetLists, CreationAddAndCapacity)
{
    TBrushOptionPresetList brushes;
    EXPECT_EQ(brushes.Items.size(), 10u);
    EXPECT_EQ(brushes.Count, 0);
    // Items starts with ten slots, so the eleventh Add doubles the capacity once, to 20. Default
    // names count from 1, giving color1 to color11.
    for (int i = 0; i < 11; ++i)
        brushes.Add();
    EXPECT_EQ(brushes.Items.size(), 20u);
    EXPECT_EQ(brushes.Count, 11);
    EXPECT_EQ(brushes.Items[0], DefaultBrush("color1"));
    EXPECT_EQ(brushes.Items[10], DefaultBrush("color11"));

    // Clearing keeps the first ten entries as they were, and a new preset keeps its entry's hardness.
    brushes.Items[0].Setting.Hardness = 77;
    // Clear shrinks Items back to ten slots but does not reset them. The next Add renames slot 0
    // yet keeps the Hardness of 77 set just before.
    brushes.Clear();
    EXPECT_EQ(brushes.Items.size(), 10u);
    EXPECT_EQ(brushes.Count, 0);
    brushes.Add();
    EXPECT_EQ(brushes.Items[0].Name, "color1");
    EXPECT_EQ(brushes.Items[0].Setting.Hardness, 77);

    // An emptied array grows to one entry, then doubles.
    brushes.Items.clear();
    brushes.Count = 0;
    // Growing an empty array by doubling would stay at zero, so the first Add makes one slot and
    // the second Add makes two.
    brushes.Add();
    EXPECT_EQ(brushes.Items.size(), 1u);
    brushes.Add();
    EXPECT_EQ(brushes.Items.size(), 2u);

    TFilterOptionPresetList filters;
    EXPECT_EQ(filters.Items.size(), 10u);
    EXPECT_EQ(filters.Count, 0);
}

TEST(PresetLists, NewColourBalancePresetTakesTheCurrentLanguage)
{
    TColorandLevelPresetList list;
    list.Items[0] = DistinctBalance("old", 9); // a reused entry must not leak into the new preset
    {
        TLanguage thai(0);
        list.Add();
    }
    {
        TLanguage english(1);
        list.Add();
    }
    // Whatever the reused slot held, the new preset has all level pairs at {0,255}, gamma 1, white
    // targets, and every other member at the type's default.
    TColorandLevelPreset expected;
    expected.Levels.fill({0, 255});
    expected.Gamma = 1.0;
    expected.TargetR = expected.TargetG = expected.TargetB = 255;
    expected.Name = "แบบสำเร็จใหม่";
    EXPECT_EQ(list.Items[0], expected);
    expected.Name = "New Preset";
    EXPECT_EQ(list.Items[1], expected);
}

TEST(PresetLists, Delete)
{
    struct Row {
        const char* What;
        int32_t Index;
        std::vector<std::string> Names; // left in the list
    };
    // Four presets color1 to color4 are made for each row. Delete shifts the later presets down
    // one slot and lowers Count. An index below 0 or at or past Count leaves the list as it was.
    const std::vector<Row> rows = {
        {"first", 0, {"color2", "color3", "color4"}},
        {"middle", 2, {"color1", "color2", "color4"}},
        {"last", 3, {"color1", "color2", "color3"}},
        {"negative index is refused", -1, {"color1", "color2", "color3", "color4"}},
        {"index past the end is refused", 4, {"color1", "color2", "color3", "color4"}},
    };
    for (const Row& row : rows) {
        TBrushOptionPresetList list;
        for (int i = 0; i < 4; ++i)
            list.Add();
        // Marks the last slot so the checks below can see that the shift copies presets down but
        // never clears the slot vacated at the end.
        list.Items[3].Setting.Size = 33;
        list.Delete(row.Index);
        std::vector<std::string> names;
        for (const auto& preset : Presets(list))
            names.push_back(preset.Name);
        EXPECT_EQ(names, row.Names) << row.What;
        // The entries beyond Count are not cleared: the old last preset stays in its slot.
        EXPECT_EQ(list.Items[3].Name, "color4") << row.What;
        EXPECT_EQ(list.Items[3].Setting.Size, 33) << row.What;
    }

    TColorandLevelPresetList empty;
    // Deleting from an empty list does nothing and leaves Count at 0.
    empty.Delete(0);
    EXPECT_EQ(empty.Count, 0);
    TColorandLevelPresetList balances;
    balances.Add();
    balances.Items[0].Name = "a";
    balances.Add();
    balances.Delete(0);
    ASSERT_EQ(balances.Count, 1);
    // After deleting slot 0, the second preset moves into it. Its name is the caption Add gave it,
    // which depends on the current language, so it is compared with Caption rather than with a
    // literal.
    EXPECT_EQ(balances.Items[0].Name, Caption(Captions::NewPreset));
}

TEST(PresetLists, FillComboBox)
{
    TBrushOptionPresetList brushes;
    brushes.Add();
    brushes.Add();
    brushes.Items[1].Name = "lips";

    TFakeCombo combo;
    combo.Items = {"skin", "hair", "eyes", "lip", "stale1", "stale2", "stale3"};
    // The second argument is how many leading fixed items to keep. With seven items and 4 kept,
    // the three stale items are removed and the two preset names appended, giving six items. With
    // only two fixed items present, both stay and the names follow them.
    brushes.FillComboBox(combo, 4);
    EXPECT_EQ(combo.Items, (std::vector<std::string>{"skin", "hair", "eyes", "lip", "color1", "lips"}));

    combo.Items = {"skin", "hair"};
    brushes.FillComboBox(combo, 4);
    EXPECT_EQ(combo.Items, (std::vector<std::string>{"skin", "hair", "color1", "lips"}));

    TLanguage english(1);
    TColorandLevelPresetList balances;
    balances.Add();
    combo.Items = {"stale"};
    // The colour-balance list takes no count of fixed items, and the whole combo is replaced by
    // preset names.
    balances.FillComboBox(combo);
    EXPECT_EQ(combo.Items, (std::vector<std::string>{"New Preset"}));
}

// ---- File formats -------------------------------------------------------------------------------------

TEST_F(PresetFiles, BrushFileIsByteExact)
{
    TBrushOptionPresetList list;
    list.Add();
    // The brush file holds seven CRLF lines per preset: name, MultiplyColor, R, G, B, Size,
    // Opacity. The name line holds the code page 874 bytes of the name, not its UTF-8 form.
    list.Items[0] = Brush("สีผิว", 1, 246, 201, 178, 150, 40);
    list.Add();
    list.Items[1] = Brush("Lip", 0, 237, 28, 36, 70, 14);
    list.Items[1].Setting.Hardness = 200; // not stored

    const std::string path = PathOf("color.bps");
    list.SaveToFile(path);
    const std::string expected = "\xCA\xD5\xBC\xD4\xC7\r\n1\r\n246\r\n201\r\n178\r\n150\r\n40\r\n"
                                 "Lip\r\n0\r\n237\r\n28\r\n36\r\n70\r\n14\r\n";
    EXPECT_EQ(ReadBytes(path), expected);

    TBrushOptionPresetList loaded;
    loaded.LoadFromFile(path);
    // Hardness is not in the file, so the loaded preset has 0 there, and the original is set to
    // match before the comparison.
    list.Items[1].Setting.Hardness = 0;
    EXPECT_EQ(Presets(loaded), Presets(list));
}

TEST_F(PresetFiles, ColourBalanceFileIsByteExact)
{
    TColorandLevelPresetList list;
    list.Add();
    list.Items[0] = DistinctBalance("Warm", 1);
    const std::string path = PathOf("colorbalance.cps");
    list.SaveToFile(path);

    // Each colour-balance preset takes 38 lines: name, 15 level values, gamma, DeltaR/G/B,
    // brightness, contrast, four values each of cyan-red, magenta-green and yellow-blue,
    // PreserveLuminosity, then TargetR/G/B.
    const std::string expected =
        Lines({"Warm",
               // levels without the fourth pair's Low
               "1", "201", "3", "202", "5", "203", "204", "9", "205", "11", "206", "13", "207", "15", "208",
               " 1.25000000000000E+0000", "-1", "2", "-3", "-41", "31", "-99", "-98", "-97", "-96", "49",
               "48", "47", "46", "-1", "6", "13", "20", "1", "239", "201", "181"});
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(PresetFiles, RoundTripsGiveEqualListsAndIdenticalBytes)
{
    TColorandLevelPresetList balances;
    // The gammas include a huge value, a tiny negative value and the smallest subnormal. Each must
    // come back exactly equal through the 15-significant-digit text form.
    const double gammas[] = {1.0, 0.5, -2.25e-7, 1e300, 123456.789, 4.9e-324};
    for (int32_t i = 0; i < 6; ++i) {
        balances.Add();
        balances.Items[size_t(i)] = DistinctBalance(Numbered("preset ", i), i * 3);
        balances.Items[size_t(i)].Gamma = gammas[i];
    }
    // The int32 extremes must survive text both ways. The empty name sits on preset 4, which is
    // not the last, so it must still start a preset rather than end the list the way trailing
    // blank lines do.
    balances.Items[2].DeltaR = std::numeric_limits<int32_t>::min();
    balances.Items[3].Contrast = std::numeric_limits<int32_t>::max();
    balances.Items[4].Name = "";

    const std::string first = PathOf("first.cps"), second = PathOf("second.cps");
    balances.SaveToFile(first);
    TColorandLevelPresetList loaded;
    loaded.LoadFromFile(first);
    ASSERT_EQ(loaded.Count, balances.Count);
    for (int32_t i = 0; i < balances.Count; ++i)
        EXPECT_EQ(loaded.Items[size_t(i)], AsReadBack(balances.Items[size_t(i)])) << i;
    // Saving what was loaded must reproduce the first file byte for byte, so the written form
    // reads back to itself.
    loaded.SaveToFile(second);
    EXPECT_EQ(ReadBytes(second), ReadBytes(first));

    TBrushOptionPresetList brushes;
    // Twelve presets force Items past its initial ten slots. Size runs from -5 upward to check
    // negative numbers, and R reaches 220, still within a byte.
    for (int32_t i = 0; i < 12; ++i) {
        brushes.Add();
        brushes.Items[size_t(i)] =
            Brush(Numbered("b", i), i % 2, Byte(i * 20), Byte(255 - i), Byte(i), i - 5, i * 21);
    }
    brushes.SaveToFile(first);
    TBrushOptionPresetList brushesLoaded;
    brushesLoaded.LoadFromFile(first);
    EXPECT_EQ(Presets(brushesLoaded), Presets(brushes));
    brushesLoaded.SaveToFile(second);
    EXPECT_EQ(ReadBytes(second), ReadBytes(first));
}

TEST_F(PresetFiles, GammaIsWrittenTwentyThreeCharactersWide)
{
    // Layout: a sign column (blank when not negative), one digit, a point, 14 digits, E, the
    // exponent's sign and four exponent digits. For example, 9.999999999999999 rounds to 10 and so
    // moves to exponent +0001.
    const std::vector<std::pair<double, std::string>> rows = {
        {1.0, " 1.00000000000000E+0000"},
        {0.0, " 0.00000000000000E+0000"},
        {-0.5, "-5.00000000000000E-0001"},
        {123.456, " 1.23456000000000E+0002"},
        {2.5e-5, " 2.50000000000000E-0005"},
        {1e300, " 1.00000000000000E+0300"},
        {9.999999999999999, " 1.00000000000000E+0001"},
        // A value that could not be read back is stored as the default.
        {std::numeric_limits<double>::quiet_NaN(), " 1.00000000000000E+0000"},
        {-std::numeric_limits<double>::infinity(), " 1.00000000000000E+0000"},
    };
    const std::string path = PathOf("gamma.cps");
    for (const auto& [gamma, line] : rows) {
        TColorandLevelPresetList list;
        list.Add();
        list.Items[0].Gamma = gamma;
        list.SaveToFile(path);
        const std::string bytes = ReadBytes(path);
        size_t start = 0;
        // Skipping 16 line ends passes the name and the 15 level lines and leaves start at the
        // gamma line.
        for (int i = 0; i < 16; ++i)
            start = bytes.find("\r\n", start) + 2;
        EXPECT_EQ(bytes.substr(start, bytes.find("\r\n", start) - start), line) << gamma;
    }
}

TEST_F(PresetFiles, EmptyListMakesAnEmptyFileAndBack)
{
    const std::string path = PathOf("color.bps");
    TBrushOptionPresetList list;
    list.SaveToFile(path);
    // An empty list writes zero bytes. Loading that file then drops the preset added before it,
    // because a load replaces the list's contents.
    EXPECT_EQ(ReadBytes(path), "");
    list.Add();
    list.LoadFromFile(path);
    EXPECT_EQ(list.Count, 0);
}

TEST_F(PresetFiles, NamesWithLineBreaksStayOnTheirLine)
{
    TBrushOptionPresetList list;
    list.Add();
    list.Items[0].Name = "two\r\nlines\nhere";
    const std::string path = PathOf("color.bps");
    list.SaveToFile(path);
    // CR and LF each become one space, so "\r\n" shows as two spaces and the name stays on one
    // line.
    EXPECT_EQ(ReadBytes(path), Lines({"two  lines here", "0", "0", "0", "0", "150", "255"}));
}

TEST_F(PresetFiles, NamesAreKeptInCodePage874)
{
    TLanguage thai(0);
    TColorandLevelPresetList list;
    list.Add();
    list.Add();
    list.Items[1].Name = "Café … – €";
    const std::string path = PathOf("colorbalance.cps");
    list.SaveToFile(path);
    const std::string bytes = ReadBytes(path);
    // Under language 0, Add names the preset with the Thai caption. It is stored as 13 single
    // bytes of code page 874 plus CRLF, which is why 15 bytes are compared.
    EXPECT_EQ(bytes.substr(0, 15), "\xE1\xBA\xBA\xCA\xD3\xE0\xC3\xE7\xA8\xE3\xCB\xC1\xE8\r\n");

    TColorandLevelPresetList loaded;
    loaded.LoadFromFile(path);
    ASSERT_EQ(loaded.Count, 2);
    EXPECT_EQ(loaded.Items[0].Name, "แบบสำเร็จใหม่");
    EXPECT_EQ(loaded.Items[1].Name, "Caf? … – €"); // é has no place in the code page
}

TEST(CodePage874, ConvertsBothWays)
{
    std::string thai;
    // Bytes 0xA1 to 0xFB each turn into a three-byte UTF-8 character; the first and last are
    // checked, and the reverse conversion must give back the same bytes.
    for (int byte = 0xA1; byte <= 0xFB; ++byte)
        thai += char(byte);
    const std::string text = Cp874ToUtf8(thai);
    EXPECT_EQ(text.substr(0, 3), "ก");
    EXPECT_EQ(text.substr(text.size() - 3), "๛");
    EXPECT_EQ(Utf8ToCp874(text), thai);

    EXPECT_EQ(Cp874ToUtf8("plain ASCII\x01"), "plain ASCII\x01");
    EXPECT_EQ(Cp874ToUtf8("\x80\x85\x91\x92\x93\x94\x95\x96\x97\xA0"), "€…‘’“”•–—\u00A0");
    // Bytes with no character in the code page decode to U+FFFD.
    EXPECT_EQ(Cp874ToUtf8("\x81\xFC\xFF"), "\uFFFD\uFFFD\uFFFD");
    // The literal is split because "\xFFa" would read 'a' as another hex digit of the escape. A
    // character missing from the code page and an invalid UTF-8 byte each become a single '?'.
    EXPECT_EQ(Utf8ToCp874("é😀\xFF"
                          "a"),
              "???a");
}

// ---- Reading hand-edited and damaged files ----------------------------------------------------------

TEST_F(PresetFiles, BrushFileReadingRules)
{
    struct Row {
        const char* What;
        std::string Bytes;
        std::vector<TBrushOptionPreset> Presets;
    };
    const std::vector<Row> rows = {
        {"empty file", "", {}},
        {"ends after the name", "Skin\r\n", {DefaultBrush("Skin")}},
        {"ends after the name without a line end", "Skin", {DefaultBrush("Skin")}},
        {"ends inside a preset", Lines({"A", "1", "10"}), {Brush("A", 1, 10, 0, 0, 150, 255)}},
        {"blank last lines add no preset",
         Lines({"A", "1", "2", "3", "4", "5", "6", "", "  "}),
         {Brush("A", 1, 2, 3, 4, 5, 6)}},
        {"no final line end", "A\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6", {Brush("A", 1, 2, 3, 4, 5, 6)}},
        {"LF and CR line ends",
         "A\n1\r2\n3\n4\n5\n6\nB\n",
         {Brush("A", 1, 2, 3, 4, 5, 6), DefaultBrush("B")}},
        {"bytes keep their low byte",
         Lines({"A", "0", "300", "-1", "256", "7", "8"}),
         {Brush("A", 0, 44, 255, 0, 7, 8)}},
        {"blanks, empty lines and words after the number",
         Lines({"A", "", "  \t 1", "2 and more", "+3", "", "", "4", "-5", "6"}),
         {Brush("A", 1, 2, 3, 4, -5, 6)}},
        {"trailing empty lines only end the last preset",
         Lines({"A", "1", "", "", ""}),
         {Brush("A", 1, 0, 0, 0, 150, 255)}},
        {"blanks are kept in names",
         Lines({"  my colour ", "0", "1", "2", "3", "4", "5"}),
         {Brush("  my colour ", 0, 1, 2, 3, 4, 5)}},
    };
    const std::string path = PathOf("color.bps");
    for (const Row& row : rows) {
        WriteBytes(path, row.Bytes);
        TBrushOptionPresetList list;
        // The list holds one preset before each load, so every row also checks that loading
        // replaces what was there.
        list.Add();
        ASSERT_NO_THROW(list.LoadFromFile(path)) << row.What;
        // The rows show the rules: fields the file does not reach keep their defaults, and blank
        // lines between numbers are skipped. A number may have leading blanks and a sign, and
        // anything after a blank that follows it is ignored. Colour values keep their low byte:
        // 300 becomes 44, -1 becomes 255 and 256 becomes 0. CR, LF and CRLF each end a line.
        EXPECT_EQ(Presets(list), row.Presets) << row.What;
    }
}

TEST_F(PresetFiles, BadFilesGiveAnErrorAndKeepWhatWasRead)
{
    const std::string valid = Lines({"A", "1", "2", "3", "4", "5", "6"});
    struct Row {
        const char* What;
        std::string Bytes;
        int32_t Count; // presets held after the error
        Byte PartialR; // R of the last, partly read preset
    };
    // Presets read before the error are kept, and so is the partly read one, with the fields read
    // so far. In the "real for an integer" row, R=7 is read and then G fails on "1.5", so R stays
    // 7 and Opacity keeps 255.
    const std::vector<Row> rows = {
        {"word for a number", valid + Lines({"B", "x"}), 2, 0},
        {"number with letters", valid + Lines({"B", "0", "12abc"}), 2, 0},
        {"real for an integer", valid + Lines({"B", "0", "7", "1.5"}), 2, 7},
        {"integer beyond 32 bits", Lines({"B", "0", "7", "8", "9", "99999999999"}), 1, 7},
        {"two signs", Lines({"B", "+-1"}), 1, 0},
        {"a lone sign", Lines({"B", "-"}), 1, 0},
    };
    const std::string path = PathOf("color.bps");
    for (const Row& row : rows) {
        WriteBytes(path, row.Bytes);
        TBrushOptionPresetList list;
        try {
            list.LoadFromFile(path);
            ADD_FAILURE() << row.What << ": no error";
        } catch (const EVistrelError& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid numeric input\n" + path) << row.What;
        }
        ASSERT_EQ(list.Count, row.Count) << row.What;
        const TBrushOptionPreset& partial = list.Items[size_t(list.Count - 1)];
        EXPECT_EQ(partial.Name, "B") << row.What;
        EXPECT_EQ(partial.Setting.R, row.PartialR) << row.What;
        EXPECT_EQ(partial.Setting.Opacity, 255) << row.What; // not reached: default
    }

    // Fifteen lines of 9 fill the level values, then the gamma line is refused. NaN, infinity,
    // out-of-range exponents and a decimal comma all give an error. Levels[7].High of 9 shows the
    // levels were read, while gamma and the targets keep their defaults.
    const std::string gammas[] = {"abc", "nan", "inf", "1e999", "1,5"};
    for (const std::string& gamma : gammas) {
        std::string bytes = "Name\r\n";
        for (int i = 0; i < 15; ++i)
            bytes += "9\r\n";
        WriteBytes(path, bytes + gamma + "\r\n");
        TColorandLevelPresetList list;
        EXPECT_THROW(list.LoadFromFile(path), EVistrelError) << gamma;
        ASSERT_EQ(list.Count, 1) << gamma;
        EXPECT_EQ(list.Items[0].Levels[7].High, 9) << gamma;
        EXPECT_EQ(list.Items[0].Gamma, 1.0) << gamma;
        EXPECT_EQ(list.Items[0].TargetR, 255) << gamma;
    }
}

TEST_F(PresetFiles, GammaReadsAnyRealText)
{
    // Gamma accepts integers, both cases of exponent, a leading or trailing point, and surrounding
    // blanks. TargetB stays 255 because the file ends after the gamma line.
    const std::vector<std::pair<std::string, double>> rows = {
        {"2", 2.0}, {"0.5", 0.5}, {"+1.5E+0001", 15.0}, {"-2.5e-3", -0.0025}, {".25", 0.25}, {"  3.  ", 3.0}};
    const std::string path = PathOf("colorbalance.cps");
    for (const auto& [text, gamma] : rows) {
        std::string bytes = "Name\r\n";
        for (int i = 0; i < 15; ++i)
            bytes += "0\r\n";
        WriteBytes(path, bytes + text + "\r\n");
        TColorandLevelPresetList list;
        list.LoadFromFile(path);
        ASSERT_EQ(list.Count, 1) << text;
        EXPECT_DOUBLE_EQ(list.Items[0].Gamma, gamma) << text;
        EXPECT_EQ(list.Items[0].TargetB, 255) << text;
    }
}

TEST_F(PresetFiles, MissingAndUnusableFiles)
{
    TBrushOptionPresetList list;
    list.Add();
    // A missing file, or a directory in its place, loads nothing and raises no error, and the list
    // keeps its one preset.
    list.LoadFromFile(PathOf("missing.bps"));
    EXPECT_EQ(list.Count, 1);
    ASSERT_TRUE(QDir(FDir.path()).mkdir("folder.bps"));
    list.LoadFromFile(PathOf("folder.bps"));
    EXPECT_EQ(list.Count, 1);

    // Beyond the size limit the file is refused before the list is touched.
    const std::string huge = PathOf("huge.bps");
    {
        QFile file(QString::fromStdString(huge));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over MaxPresetFileSize is enough. The error text is the system's message for
        // EFBIG followed by the path, and Count stays 1.
        ASSERT_TRUE(file.resize(MaxPresetFileSize + 1));
    }
    try {
        list.LoadFromFile(huge);
        ADD_FAILURE() << "no error";
    } catch (const EVistrelError& error) {
        EXPECT_EQ(std::string(error.what()), std::string(std::strerror(EFBIG)) + "\n" + huge);
    }
    EXPECT_EQ(list.Count, 1);
}

TEST_F(PresetFiles, TooManyPresetsStopAtTheLimit)
{
    std::string bytes;
    const std::string preset = "0\n0\n0\n0\n0\n0\n0\n";
    bytes.reserve(preset.size() * size_t(MaxPresetCount + 1));
    // MaxPresetCount + 1 presets of seven LF lines, each named "0". The load stops with "Too many
    // presets" once exactly MaxPresetCount are held.
    for (int32_t i = 0; i <= MaxPresetCount; ++i)
        bytes += preset;
    const std::string path = PathOf("many.bps");
    WriteBytes(path, bytes);
    TBrushOptionPresetList list;
    try {
        list.LoadFromFile(path);
        ADD_FAILURE() << "no error";
    } catch (const EVistrelError& error) {
        EXPECT_EQ(std::string(error.what()), "Too many presets\n" + path);
    }
    EXPECT_EQ(list.Count, MaxPresetCount);
}

// ---- Saving safely ------------------------------------------------------------------------------------

TEST_F(PresetFiles, FailedSaveLeavesTheOldFileWhole)
{
    const std::string path = PathOf("color.bps");
    TBrushOptionPresetList list;
    list.Add();
    list.SaveToFile(path);
    const std::string before = ReadBytes(path);

    // About two thousand presets make the file far larger than the 4096-byte limit set below.
    for (int i = 0; i < 2000; ++i)
        list.Add();
    // A file size limit stands in for a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default when the size limit is passed. Ignoring it makes the
    // write fail with EFBIG instead, and the old handler and limit are put back before any check
    // that could stop the test.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        list.SaveToFile(path);
    } catch (const EVistrelError& error) {
        failed = true;
        EXPECT_NE(std::string(error.what()).find("\"" + path + "\": File too large"), std::string::npos)
            << error.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_TRUE(failed);
    // After the failed save the old file must still hold its old bytes, and no other file may be
    // left in the folder.
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(Entries(), QStringList{"color.bps"});

    const std::string nowhere = PathOf("no such folder/color.bps");
    // A save into a folder that does not exist throws and creates nothing.
    EXPECT_THROW(list.SaveToFile(nowhere), EVistrelError);
    EXPECT_EQ(Entries(), QStringList{"color.bps"});
}

// Whatever stops a preset save, the message names the file and gives the system's reason.
TEST_F(PresetFiles, EveryFailedSaveNamesTheFileAndTheReason)
{
    TColorandLevelPresetList list;
    list.Add();
    struct TCase {
        const char* Name;
        std::function<void(const std::string& Path)> Prepare;
        const char* Reason;
    };
    // Each case sets up an obstacle at the path. The message must contain the path and the
    // system's reason, and never the generic "Unknown error" text.
    const std::vector<TCase> cases = {
        {"missing folder", [](const std::string&) {}, "No such file or directory"},
        {"a folder in its place",
         [](const std::string& Path) { QDir().mkpath(QString::fromStdString(Path)); }, "Is a directory"},
        {"a link into a missing folder",
         [&](const std::string& Path) {
             // Leaves a symbolic link at the save path that points into a folder that does not
             // exist, so writing through the link fails.
             QFile::link(FDir.filePath("gone/x.cps"), QString::fromStdString(Path));
         },
         "No such file or directory"},
    };
    for (const TCase& c : cases) {
        const std::string path = c.Name == std::string("missing folder")
                                     ? PathOf("missing/colorbalance.cps")
                                     : PathOf(std::string(c.Name) + ".cps");
        c.Prepare(path);
        std::string message;
        try {
            list.SaveToFile(path);
        } catch (const EVistrelError& error) {
            message = error.what();
        }
        EXPECT_NE(message.find(path), std::string::npos) << c.Name << ": " << message;
        EXPECT_NE(message.find(c.Reason), std::string::npos) << c.Name << ": " << message;
        EXPECT_EQ(message.find("Unknown error"), std::string::npos) << c.Name << ": " << message;
    }
}

// A small file is held in the writer's buffer until the end; the disk filling up there must fail the
// save as well. Every size the file can be cut at is tried.
TEST_F(PresetFiles, ASmallSaveFailsCleanlyAtEveryCutOfTheDisk)
{
    const std::string path = PathOf("color.bps");
    TBrushOptionPresetList list;
    for (int i = 0; i < 12; ++i) {
        list.Add();
        list.Items[size_t(i)] =
            Brush("Preset " + std::to_string(i), i % 2, 200 + i, 30 + i, 40 + i, 100, 20 + i);
    }
    // The full expected bytes come from a save to another name. That file is then removed, so the
    // folder listing checked below holds only color.bps.
    list.SaveToFile(PathOf("complete.bps"));
    const std::string complete = ReadBytes(PathOf("complete.bps"));
    QFile::remove(QString::fromStdString(PathOf("complete.bps")));
    const std::string old = "Old\r\n1\r\n1\r\n2\r\n3\r\n4\r\n5\r\n";
    int failures = 0;
    // For each cut from 0 to the full size, the old file is rewritten before the size limit is
    // lowered, and then a save is tried under that limit. Every cut below the full size must fail
    // and leave the old bytes; the cut equal to the size must succeed.
    for (size_t cut = 0; cut <= complete.size(); ++cut) {
        {
            QFile file(QString::fromStdString(path));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(old.data(), qint64(old.size()));
        }
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = rlim_t(cut);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool failed = false;
        try {
            list.SaveToFile(path);
        } catch (const EVistrelError&) {
            failed = true;
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
        failures += failed;
        EXPECT_EQ(ReadBytes(path), failed ? old : complete) << "cut at " << cut;
        EXPECT_EQ(Entries(), QStringList{"color.bps"}) << "cut at " << cut;
        // Stops at the first cut that goes wrong, so one problem does not repeat for every
        // remaining size.
        if (HasFailure())
            break;
    }
    // Cuts 0 to size-1 fail and only the last one succeeds, so the failures equal the file's size.
    EXPECT_EQ(failures, int(complete.size()));
}

// ---- The files shipped beside the program -----------------------------------------------------------

TEST_F(PresetFiles, ShippedFilesReadAndWriteBackUnchanged)
{
    TBrushOptionPresetList brushes;
    // The files shipped beside the program must load with at least one preset and save back to the
    // very same bytes, so they have to be in the exact written form: CRLF line ends, the
    // 23-character gamma and code page 874 names.
    brushes.LoadFromFile(AppFolder() + "color.bps");
    EXPECT_GT(brushes.Count, 0);
    brushes.SaveToFile(PathOf("color.bps"));
    EXPECT_EQ(ReadBytes(PathOf("color.bps")), ReadBytes(AppFolder() + "color.bps"));

    TColorandLevelPresetList balances;
    balances.LoadFromFile(AppFolder() + "colorbalance.cps");
    EXPECT_GT(balances.Count, 0);
    balances.SaveToFile(PathOf("colorbalance.cps"));
    EXPECT_EQ(ReadBytes(PathOf("colorbalance.cps")), ReadBytes(AppFolder() + "colorbalance.cps"));
}

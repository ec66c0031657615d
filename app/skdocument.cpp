#include "app/skdocument.h"

#include "app/dialogparts.h"
#include "app/documentwindow.h"
#include "app/patchedits.h"
#include "app/savetarget.h"
#include "audio/engine.h"
#include "controls/QJPatcherPanel.h"
#include "editor/editorhost.h"
#include "editor/soundfilepaths.h"
#include "patch/contraption.h"
#include "patch/maker.h"
#include "patch/preset.h"
#include "patch/processor.h"
#include "patch/properties.h"
#include "patch/textscan.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <cmath>
#include <istream>
#include <locale>
#include <optional>
#include <ostream>
#include <sstream>
#include <unordered_map>

const char* const SKDocument::Filter = "Skellidorn document (*.skh);;All files (*)";
const char* const SKDocument::SaveFilter = "Skellidorn document (*.skh);;All documents (*)";
const char* const SKDocument::SaveError = "An error occurred while saving the document.\n";
const char* const SKDocument::OpenError = "An error occurred while opening the document.\n";
const char* const SKDocument::NotADocument = "The specified file is not an Skellidorn document.";
const char* const SKDocument::NewerVersion =
    "The specified document was created by a newer version of Skellidorn and cannot be opened.";
const char* const SKDocument::ReadErrorCaption = "Error Reading Document";

const char* const SKDocumentQueries::SaveChangesText =
    "The current document has changed.\n\nDo you want to save the changes?";
const char* const SKDocumentQueries::RevertText =
    "Reverting the document will discard all changes since the last save operation\n\n"
    "Are you sure you want to revert?";

namespace {

constexpr const char* Eol = "\r\n";
constexpr float NewestVersion = 0.9f;
// The most skipped items one message lists by line.
constexpr size_t ListedProblems = 12;

QString QText(const char* s) { return QString::fromUtf8(s); }
QString PathText(const std::string& path) { return QString::fromStdString(path); }

double ClampTempo(double t)
{
    if (std::isnan(t))
        return SKDocument::DefaultTempo;
    return std::clamp(t, SKDocument::MinTempo, SKDocument::MaxTempo);
}

// Lines of a text without their line ends (LF or CR LF), any length, counted from 1.
class TLineSource
{
public:
    explicit TLineSource(std::istream& in) : In(in) {}

    bool Next(std::string& line)
    {
        if (Pending) {
            line = std::move(*Pending);
            Pending.reset();
            ++Number;
            return true;
        }
        if (!std::getline(In, line))
            return false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++Number;
        return true;
    }
    // The line last taken is given back: Next returns it again.
    void GiveBack(std::string line)
    {
        Pending = std::move(line);
        --Number;
    }
    // The number of the line last taken.
    int Line() const { return Number; }

private:
    std::istream& In;
    std::optional<std::string> Pending;
    int Number = 0;
};

// What a read left out, with the line each was on.
struct TProblems
{
    std::vector<std::string> Items;
    bool EndMissing = false;

    void Add(int line, const std::string& what) { Items.push_back("line " + std::to_string(line) + ": " + what); }
    bool Any() const { return !Items.empty() || EndMissing; }
    std::string Message() const
    {
        std::string text;
        if (!Items.empty()) {
            text = "Some parts of the document could not be read and were left out:\n";
            for (size_t i = 0; i < Items.size() && i < ListedProblems; ++i)
                text += Items[i] + "\n";
            if (Items.size() > ListedProblems)
                text += "and " + std::to_string(Items.size() - ListedProblems) + " more.\n";
        }
        if (EndMissing)
            text += Items.empty() ? "The document ends before its last line; what it holds up to there was loaded.\n"
                                  : "The document also ends before its last line.\n";
        return text;
    }
};

// The section's next value: blank lines are passed over; the line after them is taken when the value
// parses, or when it begins with white space as value lines do (a damaged value); otherwise it is
// left for the keyword loop. False, noted as a problem, when there is no value.
template <class Parse>
bool ReadValue(TLineSource& lines, TProblems& problems, const char* what, Parse parse)
{
    std::string line;
    bool got = false;
    while ((got = lines.Next(line)) && KVText::AllBlank(line)) {
    }
    if (!got) {
        problems.Add(lines.Line() + 1, what);
        return false;
    }
    std::istringstream is(line);
    if (parse(is))
        return true;
    problems.Add(lines.Line(), what);
    if (!KVText::IsBlank(static_cast<unsigned char>(line[0])))
        lines.GiveBack(std::move(line));
    return false;
}

bool ParseDouble(std::istream& is, double& v) { return KVText::ReadDouble(is, v); }
bool ParseInt(std::istream& is, long long& v) { return KVText::ReadInt(is, v); }

// Cursor and window drawing as a read wants them, restored on every way out; nothing without a
// window.
class TBusyScope
{
public:
    explicit TBusyScope(QWidget* window) : Window(window)
    {
        if (!Window)
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Window->setUpdatesEnabled(false);
    }
    ~TBusyScope()
    {
        if (!Window)
            return;
        Window->setUpdatesEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    QWidget* Window;
};

bool IsSection(const std::string& line) { return !line.empty() && line[0] == '\t'; }

bool HasMaker(const std::string& name)
{
    for (const TContraptionMaker* m : TContraptionFactory::Instance()->Makers)
        if (name == m->Name)
            return true;
    return false;
}

// A chosen save name without an extension gets the documents' one.
std::string WithDocumentExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.find('.') == std::string::npos ? path + ".skh" : path;
}

} // namespace

SKDocument::SKDocument(TAudioEngineModule& engine, PatchEdits& edits, DocumentWindow& window)
    : Engine(engine), Edits(edits), Window(window)
{
}

void SKDocument::ShowMessage(const char* text, const char* caption)
{
    EditorHost().MessageBox(Window.Widget(), QText(text), QText(caption), QMessageBox::Ok, QMessageBox::Warning);
}

// ---- title and flags ----

std::string SKDocument::TitleOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // A name that begins with its dot (".skh") would leave nothing: it is its own title.
    const size_t dot = file.find('.');
    return dot == 0 ? file : file.substr(0, dot);
}

std::string SKDocument::GetTitle() const { return FileName.empty() ? std::string("Untitled") : TitleOf(FileName); }

void SKDocument::UpdateModified()
{
    if (Edits.Panel.Modified || Engine.PatchChanged())
        Modified = true;
}

void SKDocument::ClearModified()
{
    Engine.SetPatchChanged(false);
    Edits.Panel.Modified = false;
    Modified = false;
}

// ---- new and open ----

void SKDocument::New()
{
    // Every node goes through the panel's events, which delete the contraptions.
    Edits.Clear();
    FreeFileName();
    Window.ShowTempo(DefaultTempo);
    Engine.GetSignalContext()->SamplesPerTick.store(KVSamplesPerTick(DefaultTempo));
    TContraptionFactory::Instance()->ResetInstanceNumbers();
    Window.UpdateTransportControls();
}

bool SKDocument::Open(const std::string& given)
{
    // Named in full: the recent list and Save must find it from wherever they are asked.
    const std::string path = QFileInfo(PathText(given)).absoluteFilePath().toStdString();
    const std::string oldName = FileName;
    const std::string oldDirectory = SoundFilePaths().DocumentDirectory;
    SetFileName(path);
    SetDocumentFolder(path);
    // Before the records are read, so that editors opened by them find their files.
    SetSoundFileDocumentDirectory(path);
    const TReadResult result = ReadFile();
    if (result == TReadResult::NotOpened) {
        FileName = oldName;
        SetSoundFileDocumentDirectory(oldDirectory);
    }
    Window.UpdateCaption();
    return result == TReadResult::Read;
}

bool SKDocument::Read() { return ReadFile() == TReadResult::Read; }

SKDocument::TReadResult SKDocument::ReadFile()
{
    const QString path = PathText(FileName);
    // Only a file: a folder or a device would read as nothing, or without end.
    QFile file(path);
    if (FileName.empty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        ShowMessage(OpenError, "Skellidorn");
        return TReadResult::NotOpened;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        ShowMessage(OpenError, "Skellidorn");
        return TReadResult::NotOpened;
    }
    file.close();
    std::istringstream in(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    return ReadFrom(in) ? TReadResult::Read : TReadResult::Refused;
}

// ---- the reader ----

bool SKDocument::ReadFrom(std::istream& in)
{
    const std::string name = FileName;
    New();
    FileName = name;

    TLineSource lines(in);
    std::string header;
    if (!lines.Next(header))
        header.clear();
    // The type token and the version as stream values: any white space before and between them.
    std::istringstream hs(header);
    std::string type;
    double version = 0.0;
    const bool isDocument = (hs >> type) && type == ".skh" && KVText::ReadDouble(hs, version);
    const char* refusal = !isDocument ? NotADocument
                          : static_cast<float>(version) > NewestVersion ? NewerVersion
                                                                        : nullptr;
    if (refusal) {
        ShowMessage(refusal, ReadErrorCaption);
        // What is left is a new untitled document.
        FreeFileName();
        ClearModified();
        return false;
    }

    TProblems problems;
    {
        TBusyScope busy(Window.Widget());
        // The order of the graph is rebuilt once, after the last cord.
        PatchEdits::Batch batch(Edits);
        TContraptionFactory* factory = TContraptionFactory::Instance();
        KVDynSigContext* context = Engine.GetSignalContext();
        // The node of each contraption read, for its cords.
        std::unordered_map<const TSkellingContraption*, QJPatcherNode*> nodes;

        auto readRecord = [&](const std::string& line, int at) {
            std::istringstream probe(line);
            std::string makerName, instanceName;
            if (!TContraptionFactory::ReadToken(probe, makerName)) {
                problems.Add(at, "an empty module record");
                return;
            }
            if (!HasMaker(makerName))
                return; // a module type this program does not have is skipped, as designed
            const bool named = TContraptionFactory::ReadToken(probe, instanceName);
            const std::string what = "the " + makerName + " module" + (named ? " \"" + instanceName + "\"" : "");
            std::istringstream is(line);
            TSkellingContraption* c = factory->ReadContraption(&Engine, is);
            if (!c) {
                if (!named)
                    problems.Add(at, what);
                return; // otherwise its maker refused it and said why
            }
            if (is.fail() || !c->Processor) {
                const std::string failure = Edits.Discard(c);
                if (!failure.empty())
                    ShowMessage(failure.c_str(), "Skellidorn");
                problems.Add(at, what);
                return;
            }
            nodes[c] = Edits.Add(c, c->FormState->NodeX, c->FormState->NodeY);
        };

        auto readCord = [&](const std::string& line, int at) {
            std::istringstream is(line);
            std::string from, to;
            long long outlet = 0, inlet = 0;
            if (!TContraptionFactory::ReadToken(is, from) || !KVText::ReadInt(is, outlet) ||
                !TContraptionFactory::ReadToken(is, to) || !KVText::ReadInt(is, inlet)) {
                problems.Add(at, "a cord");
                return;
            }
            auto nodeOf = [&](const std::string& name) -> QJPatcherNode* {
                const auto it = nodes.find(factory->FindContraption(name));
                return it == nodes.end() ? nullptr : it->second;
            };
            QJPatcherNode* fromNode = nodeOf(from);
            QJPatcherNode* toNode = nodeOf(to);
            if (!fromNode || !toNode)
                return; // a cord to a module that is not there, as designed
            const auto port = [](long long p) { return p < INT_MIN || p > INT_MAX ? -1 : static_cast<int>(p); };
            if (!Edits.Connect(fromNode, port(outlet), toNode, port(inlet)))
                problems.Add(at, "the cord from \"" + from + "\" to \"" + to + "\"");
        };

        // Each line of a section in turn, up to the next line that is not one of its own.
        auto eachSectionLine = [&](auto&& take) {
            std::string line;
            while (lines.Next(line)) {
                if (!IsSection(line)) {
                    lines.GiveBack(std::move(line));
                    return;
                }
                take(line, lines.Line());
            }
        };

        try {
            std::string keyword;
            bool ended = false;
            while (lines.Next(keyword)) {
                if (keyword == "end") {
                    ended = true;
                    break;
                }
                if (keyword == "tempo:") {
                    double t = 0.0;
                    if (ReadValue(lines, problems, "the tempo", [&](std::istream& is) { return ParseDouble(is, t); })) {
                        t = ClampTempo(t);
                        Window.ShowTempo(t);
                        context->SamplesPerTick.store(KVSamplesPerTick(t));
                    }
                } else if (keyword == "splitter:") {
                    long long w = 0;
                    if (ReadValue(lines, problems, "the patcher pane width",
                                  [&](std::istream& is) { return ParseInt(is, w); }))
                        Window.SetPatcherWidth(w);
                } else if (keyword == "visual1:") {
                    long long w = 0, patcher = 0, properties = 0;
                    const bool width = ReadValue(lines, problems, "the patcher pane width",
                                                 [&](std::istream& is) { return ParseInt(is, w); });
                    if (ReadValue(lines, problems, "whether the patcher pane is shown",
                                  [&](std::istream& is) { return ParseInt(is, patcher); }))
                        Window.SetPatcherShown(patcher != 0);
                    if (ReadValue(lines, problems, "whether the properties pane is shown",
                                  [&](std::istream& is) { return ParseInt(is, properties); }))
                        Window.SetPropertiesShown(properties != 0);
                    if (width)
                        Window.SetPatcherWidth(w);
                } else if (keyword == "contraptions:") {
                    eachSectionLine(readRecord);
                } else if (keyword == "connections:") {
                    eachSectionLine(readCord);
                } else {
                    eachSectionLine([](const std::string&, int) {});
                }
            }
            problems.EndMissing = !ended;
        } catch (const std::exception& e) {
            problems.Add(lines.Line(), std::string("the rest of the document (") + e.what() + ")");
        }
    }
    // The nodes were added without their extent: the scroll bars reach every one of them from now on.
    Edits.Panel.UpdateExtent();
    Edits.Panel.viewport()->update();
    if (problems.Any())
        ShowMessage(problems.Message().c_str(), ReadErrorCaption);
    return true;
}

// ---- the writer ----

void SKDocument::WriteTo(std::ostream& out)
{
    const double spt = Engine.GetSignalContext()->SamplesPerTick.load();
    out << ".skh 0.5" << Eol << "tempo:" << Eol << '\t';
    KVText::WriteDouble(out, ClampTempo(KVSampleRate / spt * 60.0 / 24.0), 6);
    out << Eol << "visual1:" << Eol << '\t';
    const DocumentLayout layout = Window.Layout();
    KVText::WriteInt(out, layout.PatcherWidth);
    out << Eol << '\t' << (layout.PatcherShown ? '1' : '0') << Eol;
    out << '\t' << (layout.PropertiesShown ? '1' : '0') << Eol;

    out << "contraptions:" << Eol;
    const QJPatcherPanel& panel = Edits.Panel;
    for (int i = 0; i < panel.NodeCount(); ++i) {
        QJPatcherNode* node = panel.Nodes(i);
        TSkellingContraption* c = PatchEdits::ContraptionOf(node);
        if (!c || !c->Processor)
            continue;
        c->FormState->NodeX = node->GetLeft();
        c->FormState->NodeY = node->GetTop();
        out << '\t';
        WriteContraption(out, *c);
        out << Eol;
    }

    out << "connections:" << Eol;
    for (int i = 0; i < panel.ConnectionCount(); ++i) {
        const QJPatcherConnection* cord = panel.Connections(i);
        const TSkellingContraption* from = PatchEdits::ContraptionOf(cord->FromNode);
        const TSkellingContraption* to = PatchEdits::ContraptionOf(cord->ToNode);
        if (!from || !to)
            continue;
        out << '\t';
        WriteNameToken(out, from->Name);
        out << '\t';
        KVText::WriteInt(out, cord->FromOutlet);
        out << '\t';
        WriteNameToken(out, to->Name);
        out << '\t';
        KVText::WriteInt(out, cord->ToInlet);
        out << Eol;
    }
    out << "end" << Eol;
}

std::string SKDocument::Text()
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    WriteTo(os);
    return os.str();
}

std::string SKDocument::NotAFileMessage(const std::string& path, const TSaveTarget& target)
{
    const std::string kind = SaveTargetKindText(target.Kind);
    std::string why;
    if (target.Kind == TSaveTarget::TKind::Link)
        why = "it is " + kind;
    else if (target.Path == path)
        why = "it is " + kind + ", not a regular file";
    else
        why = "it leads to \"" + target.Path + "\", " + kind + ", not a regular file";
    return "The document cannot be saved as \"" + path + "\": " + why + ".";
}

bool SKDocument::Write()
{
    if (FileName.empty())
        return false;
    // Only a regular file is replaced: the new text is written beside the old one and renamed over
    // it, which would put a file in the place of a named pipe or a device.
    const TSaveTarget target = SaveTarget(FileName);
    if (!target.Replaceable()) {
        ShowMessage(NotAFileMessage(FileName, target).c_str(), "Skellidorn");
        return false;
    }
    // Sound-file names are written relative to the document's folder.
    SetSoundFileDocumentDirectory(FileName);
    const std::string text = Text();
    // The old file is replaced only by a complete new one, where the name's links lead.
    // Unbuffered: a write that fails half-way is seen here, not lost in a flush inside commit.
    QSaveFile file(PathText(target.Path));
    const qint64 size = static_cast<qint64>(text.size());
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (ok)
        ok = file.write(text.data(), size) == size && file.size() == size;
    if (ok)
        ok = file.commit();
    else
        file.cancelWriting();
    if (!ok)
        ShowMessage(SaveError, "Skellidorn");
    return ok;
}

// ---- save as ----

void SKDocument::RebaseSoundFiles(const std::string& path, std::vector<TRenamed>& undo)
{
    // Every name resolved against the old bases first, then all of them made relative to the new.
    const std::string oldDirectory = SoundFilePaths().DocumentDirectory;
    struct TFound
    {
        KVCStringProperty* Property;
        std::string Absolute;
    };
    std::vector<TFound> found;
    auto collect = [&](KVProperty* property) {
        if (!property || property->TypeCodeOf() != KVProperty::CStringType)
            return;
        auto* text = static_cast<KVCStringProperty*>(property);
        if (!text->Get() || !*text->Get())
            return;
        std::string absolute = ResolveSoundFileName(text->Get());
        // A file that is not there: taken as where the old folder would have it.
        if (absolute.front() != '/' && !oldDirectory.empty())
            absolute = oldDirectory + absolute;
        found.push_back({text, std::move(absolute)});
    };
    const QJPatcherPanel& panel = Edits.Panel;
    for (int i = 0; i < panel.NodeCount(); ++i) {
        TSkellingContraption* c = PatchEdits::ContraptionOf(panel.Nodes(i));
        if (!c || !c->Processor)
            continue;
        KVPropertyTable* table = c->Processor->GetPropertyTable();
        for (const std::string& name : c->Processor->SoundFilePropertyNames()) {
            const int index = table->IndexOf(name.c_str());
            if (index < 0)
                continue;
            collect(&table->PropertyAt(index));
            for (auto& preset : c->Presets)
                collect(preset->ValueAt(index));
        }
    }
    SetSoundFileDocumentDirectory(path);
    for (const TFound& f : found) {
        const std::string relative = MakeSoundFileNameRelative(f.Absolute);
        if (relative == f.Property->Get())
            continue;
        undo.push_back({f.Property, f.Property->Get()});
        f.Property->SetString(relative.c_str());
    }
}

bool SKDocument::SaveAs()
{
    const std::string folder = WithTrailingSlash(GetDocumentFolder());
    const QString initial = HasFileName() ? PathText(FileName) : PathText(folder + "Untitled.skh");
    const QString chosen =
        ChooseSaveName(Window.Widget(), QStringLiteral("Save"), initial, QText(SaveFilter), [](const QString& name) {
            return PathText(WithDocumentExtension(name.toStdString()));
        });
    if (chosen.isEmpty())
        return false;
    FlushMouseUp();
    const std::string path = chosen.toStdString();
    SetDocumentFolder(path);
    const std::string oldName = FileName;
    const std::string oldDirectory = SoundFilePaths().DocumentDirectory;
    std::vector<TRenamed> undo;
    RebaseSoundFiles(path, undo);
    SetFileName(path);
    if (!Write()) {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            it->Property->SetString(it->Old.c_str());
        FileName = oldName;
        SetSoundFileDocumentDirectory(oldDirectory);
        return false;
    }
    Window.UpdateCaption();
    return true;
}

// ---- the questions ----

bool SKDocumentQueries::AskSaveChanges(bool& cancel)
{
    cancel = false;
    const QMessageBox::StandardButton answer =
        EditorHost().MessageBox(Window, QText(SaveChangesText), QStringLiteral("Skellidorn"),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Warning);
    if (answer == QMessageBox::Yes)
        return true;
    // Anything but Yes or No (the box closed, Escape) keeps the document.
    cancel = answer != QMessageBox::No;
    return false;
}

bool SKDocumentQueries::ConfirmRevert()
{
    return EditorHost().MessageBox(Window, QText(RevertText), QStringLiteral("Skellidorn"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning) == QMessageBox::Yes;
}

std::string SKDocumentQueries::ChooseFileToOpen()
{
    const QString chosen = EditorHost().OpenFileName(Window, QStringLiteral("Open"),
                                                     PathText(GetDocumentFolder()), QText(SKDocument::Filter));
    if (chosen.isEmpty())
        return {};
    FlushMouseUp();
    return chosen.toStdString();
}

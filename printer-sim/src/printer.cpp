/*
 * Carries out one job's commands in order, gathering drawings and at most one tag write until
 * PTK_PrintLabel turns them into labels for the sink. A table maps a command's name to its field
 * count and handler; the handlers share the state held in Job. Bad input goes into the report and
 * the job carries on with the next command. The port must be opened first, and both label sizes
 * set before printing. Budgets for labels, pixels, bytes and time run across the whole job, and a
 * new Job for each run keeps one job's state out of the next.
 */
#include "printer.h"

#include "command_fields.h"
#include "tag_write.h"

#include <qrencode.h>

#include <algorithm>
#include <optional>

namespace korvane::printer_sim {
namespace {

// Kept from PTK_RWRFIDLabel until the label is printed or the buffer is cleared. Data that cannot
// be written is held as an error here, because PrintLabel decides by the tag rules whether that
// means no label or a VOID one.
struct PendingTagWrite {
  TagBank bank = TagBank::Epc;
  Result<std::string> write;  // the hexadecimal data to write, or why it cannot be written
  std::string data;           // as the job gave it (its start), to name it in a report
};

// One job from its first command to its last; the printer starts every job from power-on state.
class Job {
 public:
  // The renderer, fetcher, limits, rules and sink are held by reference, so they must outlive the
  // Job.
  Job(LabelRenderer& renderer, const PictureFetcher& fetch, const JobLimits& limits, const TagRules& tagRules,
      LabelSink& sink)
      : renderer_(renderer), fetch_(fetch), limits_(limits), tagRules_(tagRules), sink_(sink) {}

  JobReport Run(const std::vector<CommandEntry>& commands) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      index_ = i + 1;
      name_ = commands[i].name;
      // An exception costs the job only this command: it becomes an error in the report and the
      // loop goes on. State the handler changed before throwing stays changed.
      try {
        Execute(commands[i]);
      } catch (const std::exception& e) {
        Error(std::string("failed: ") + e.what());
      }
    }
    // Index 0 and an empty name mark the two warnings below as belonging to the job as a whole
    // rather than to its last command.
    index_ = 0;
    name_.clear();
    if (portOpen_) Warning("the job ended with the port still open; it was closed");
    if (!drawings_.empty() || pendingWrite_) Warning("content after the last PTK_PrintLabel was never printed");
    // The report is moved out, so a Job can run only once.
    return std::move(report_);
  }

 private:
  // A repeat of the same command name and message raises the count of the existing entry, which
  // keeps the index of its first occurrence. The same fault on 500 labels thus takes one place in
  // the list. Once the list is full, repeats of listed problems are still counted there, and
  // anything else only raises the omitted counter.
  void Add(std::vector<Problem>& list, std::size_t& omitted, std::string message) {
    for (auto& problem : list)
      if (problem.name == name_ && problem.message == message) {
        ++problem.count;
        return;
      }
    if (list.size() < kMaxReportedProblems)
      list.push_back({index_, name_, std::move(message)});
    else
      ++omitted;
  }
  void Error(std::string message) {
    // Copied before the message is moved into the report; PrintLabel's guard passes it to the sink
    // as the reason nothing was printed. Warnings do not touch it.
    lastError_ = message;
    Add(report_.errors, report_.errorsOmitted, std::move(message));
  }
  void Warning(std::string message) { Add(report_.warnings, report_.warningsOmitted, std::move(message)); }

  // Whole-number parameter within [low, high]; out-of-range values are capped with a warning.
  std::optional<long> Whole(const std::string& field, const char* what, long low, long high) {
    auto value = ParseWhole(field);
    if (!value) {
      Error(std::string(what) + " \"" + field.substr(0, 40) + "\" is not a number");
      return std::nullopt;
    }
    // A capped value still counts as valid for the caller: darkness 35 in the range 0 to 20 gives
    // a warning and returns 20. Only text that is no number yields nullopt.
    if (*value < low || *value > high) {
      long capped = std::clamp(*value, low, high);
      Warning(std::string(what) + " " + std::to_string(*value) + " is out of range; " + std::to_string(capped) +
              " used");
      return capped;
    }
    return value;
  }

  // Splits a command's value into its parameters, or reports an error and returns nullopt.
  // Handlers index the result without checking its size, so a result must hold `count` entries.
  std::optional<std::vector<std::string>> Fields(const CommandEntry& entry, std::size_t count,
                                                 std::optional<std::size_t> open) {
    // A single parameter is taken whole, so commas in it do not split it.
    if (count == 1) {
      auto text = ScalarText(entry.value);
      if (!text) Error("the value must be a text, a number or a boolean");
      if (!text) return std::nullopt;
      return std::vector<std::string>{*text};
    }
    auto fields = SplitFields(entry.value, count, open);
    if (!fields) Error("expects " + std::to_string(count) + " comma-separated parameters");
    return fields;
  }

  void Execute(const CommandEntry& entry) {
    using Handler = void (Job::*)(const std::vector<std::string>&);
    struct Command {
      const char* name;
      std::size_t parameters;
      Handler handler;
      // The field that may hold commas (the picture address); the last one when absent.
      std::optional<std::size_t> open = std::nullopt;
    };
    // The count must cover the highest index its handler reads: DrawText reads f[10], so its entry
    // says 11. The 3 for PTK_AnyGraphicsPrint is the index of the address, which may contain
    // commas.
    static const Command kCommands[] = {
        {"PTK_OpenUSBPort", 1, &Job::OpenPort},
        {"PTK_CloseUSBPort", 0, &Job::ClosePort},
        {"PTK_ClearBuffer", 0, &Job::ClearBuffer},
        {"PTK_SetDarkness", 1, &Job::SetDarkness},
        {"PTK_SetPrintSpeed", 1, &Job::SetSpeed},
        {"PTK_SetDirection", 1, &Job::SetDirection},
        {"PTK_SetLabelHeight", 4, &Job::SetLabelHeight},
        {"PTK_SetLabelWidth", 1, &Job::SetLabelWidth},
        {"PTK_PrintLabel", 2, &Job::PrintLabel},
        {"PTK_DrawText_TrueType", 11, &Job::DrawText},
        {"PTK_DrawBar2D_QR", 10, &Job::DrawQr},
        {"PTK_AnyGraphicsPrint", 8, &Job::DrawPictureFromAddress, 3},
        {"PTK_AnyGraphicsPrint_Base64", 8, &Job::DrawPictureFromData},
        {"PTK_RWRFIDLabel", 6, &Job::WriteTag},
    };
    const Command* command = nullptr;
    for (const auto& candidate : kCommands)
      if (entry.name == candidate.name) command = &candidate;
    if (!command) {
      Error("unknown command; skipped");
      return;
    }
    // Tested before the value is split, so a command sent to a closed port gives this one error
    // and none about its parameters.
    if (!portOpen_ && command->handler != &Job::OpenPort) {
      Error("the printer port is not open; command not carried out");
      return;
    }
    std::vector<std::string> fields;
    // A command without parameters has its value ignored, whatever it holds, and its handler gets
    // an empty list.
    if (command->parameters > 0) {
      auto split = Fields(entry, command->parameters, command->open);
      if (!split) return;
      fields = std::move(*split);
    }
    (this->*command->handler)(fields);
  }

  // A full label is still printed with the drawings it already has. Dropping one is a warning, so
  // it does not become the reason given to the sink for an unprinted label.
  void AddDrawing(Drawing drawing) {
    if (drawings_.size() >= kMaxDrawingsPerLabel) {
      Warning("a label holds at most " + std::to_string(kMaxDrawingsPerLabel) + " drawings; the rest are dropped");
      return;
    }
    drawings_.push_back(std::move(drawing));
  }

  // The number is only checked; what the job remembers is whether the port is open. Opening it
  // twice changes nothing else.
  void OpenPort(const std::vector<std::string>& f) {
    auto port = ParseWhole(f[0]);
    if (!port || *port < 1 || *port > 255) {
      Error("USB port must be 1-255; port not opened");
      return;
    }
    if (portOpen_) Warning("the port was already open");
    portOpen_ = true;
  }
  // Drawings, label size and a waiting tag write survive closing, so a job that opens the port
  // again carries on where it was.
  void ClosePort(const std::vector<std::string>&) { portOpen_ = false; }
  // Empties the current label only: the label size and the pictures already decoded stay for later
  // labels.
  void ClearBuffer(const std::vector<std::string>&) {
    drawings_.clear();
    pendingWrite_.reset();
  }
  // Darkness, speed and direction are checked so that bad values are reported, but they are not
  // kept and do not alter the picture.
  void SetDarkness(const std::vector<std::string>& f) { Whole(f[0], "darkness", 0, 20); }
  void SetSpeed(const std::vector<std::string>& f) { Whole(f[0], "speed", 0, 1000); }
  void SetDirection(const std::vector<std::string>& f) {
    if (f[0] != "T" && f[0] != "B") Error("direction must be \"T\" or \"B\"");
  }
  // The four fields are checked independently: a bad gap or flag is reported but does not stop a
  // readable height from being set. An unreadable height leaves the earlier one in force.
  void SetLabelHeight(const std::vector<std::string>& f) {
    auto height = Whole(f[0], "label height", 1, kMaxLabelSide);
    Whole(f[1], "gap height", 0, 65535);
    Whole(f[2], "gap offset", -65535, 65535);
    if (!ParseFlag(f[3])) Error("offset flag \"" + f[3].substr(0, 40) + "\" is not true or false");
    if (height) labelHeight_ = int(*height);
  }
  void SetLabelWidth(const std::vector<std::string>& f) {
    if (auto width = Whole(f[0], "label width", 1, kMaxLabelSide)) labelWidth_ = int(*width);
  }

  // The numbers and flags are read before any of them is tested, so one pass reports every bad
  // field. A single unreadable one drops the whole text.
  void DrawText(const std::vector<std::string>& f) {
    TextDrawing text;
    auto x = Whole(f[0], "x", -kMaxLabelSide, kMaxLabelSide);
    auto y = Whole(f[1], "y", -kMaxLabelSide, kMaxLabelSide);
    auto height = Whole(f[2], "character height", 0, kMaxLabelSide);
    auto width = Whole(f[3], "character width", 0, kMaxLabelSide);
    auto spin = Whole(f[5], "text direction", 1, 8);
    auto weight = Whole(f[6], "weight", 100, 900);
    auto italic = ParseFlag(f[7]), underline = ParseFlag(f[8]), strikeOut = ParseFlag(f[9]);
    if (!italic || !underline || !strikeOut) Error("italic, underline and strike-out must be 0 or 1");
    if (!x || !y || !height || !width || !spin || !weight || !italic || !underline || !strikeOut) return;
    text.x = int(*x), text.y = int(*y), text.height = int(*height), text.width = int(*width);
    text.face = f[4], text.spin = int(*spin), text.weight = int(*weight);
    text.italic = *italic, text.underline = *underline, text.strikeOut = *strikeOut;
    text.text = f[10];
    if (text.text.size() > kMaxTextBytes) {
      // UTF-8 continuation bytes have the form 10xxxxxx. If a three-byte character starts one byte
      // before the limit, the byte at the limit is a continuation; cut steps back once to the lead
      // byte, and resize then drops the whole character. The index is in range because the text is
      // longer than the limit.
      std::size_t cut = kMaxTextBytes;
      while (cut > 0 && (static_cast<unsigned char>(text.text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
      text.text.resize(cut);
      Warning("text cut to " + std::to_string(kMaxTextBytes) + " bytes");
    }
    AddDrawing(std::move(text));
  }

  // Encodes the data at once and stores the modules as a drawing. The encoding is charged to the
  // drawing budget here; painting the modules is charged separately by LabelWork when the label is
  // printed.
  void DrawQr(const std::vector<std::string>& f) {
    auto x = Whole(f[0], "x", -kMaxLabelSide, kMaxLabelSide);
    auto y = Whole(f[1], "y", -kMaxLabelSide, kMaxLabelSide);
    auto version = Whole(f[3], "QR version", 0, 40);
    auto rotation = Whole(f[4], "QR rotation", 0, 3);
    auto magnification = Whole(f[5], "QR magnification", 1, 99);
    auto level = Whole(f[7], "QR error-correction level", 0, 3);
    auto mask = Whole(f[8], "QR mask", 0, 8);
    if (!x || !y || !version || !rotation || !magnification || !level || !mask) return;
    const std::string& data = f[9];
    if (data.empty()) {
      Error("QR data is empty; no code drawn");
      return;
    }
    if (DrawingSpent()) return;  // nothing more is printed: the next PTK_PrintLabel says so
    const auto encodeStarted = std::chrono::steady_clock::now();
    static const QRecLevel kLevels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    // The encoder grows the version when the data does not fit the one asked for, as the printer
    // does; it always picks the mask itself.
    QRcode* code = QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.data()),
                                     int(*version), kLevels[*level]);
    // Added before the result is tested, so a failed encoding uses up time as well.
    drawTime_ += std::chrono::steady_clock::now() - encodeStarted;
    if (!code) {
      Error("QR data does not fit any QR version");
      return;
    }
    // Encoding is charged by the symbol's module count: a version 1 symbol of 21 modules a side
    // costs 441 times kQrEncodeCost.
    drawWork_ += std::uint64_t(code->width) * code->width * kQrEncodeCost;
    QrDrawing qr;
    qr.x = int(*x), qr.y = int(*y), qr.rotation = int(*rotation), qr.magnification = int(*magnification);
    qr.level = int(*level);
    qr.side = code->width;
    qr.dark.resize(std::size_t(code->width) * code->width);
    // Only the lowest bit of a libqrencode module byte says dark or light; the higher bits
    // describe the module's role in the symbol.
    for (std::size_t i = 0; i < qr.dark.size(); ++i) qr.dark[i] = code->data[i] & 1;
    qr.data = data;
    // Version 0 leaves the choice to the encoder, so there is no size to keep and the module size
    // stays as asked.
    if (*version > 0 && code->version > *version) {
      // The symbol keeps the side the job asked for, r x (21 + 4 (v - 1)) dots, so that it does
      // not spill over its neighbours: the larger version gets smaller modules.
      const int askedSide = qr.magnification * (21 + 4 * (int(*version) - 1));
      // Version 2 at 4 dots asks for 4 x 25 = 100 dots. If the data needs version 5, 37 modules
      // wide, 100 / 37 gives 2-dot modules and a side of 74. Division rounds down so the side
      // stays within what was asked, except where the minimum of one dot applies.
      qr.magnification = std::max(1, askedSide / code->width);
      Warning("QR data needs version " + std::to_string(code->version) + "; version " + std::to_string(*version) +
              " was too small, so modules of " + std::to_string(qr.magnification) + " dots keep its size");
    }
    QRcode_free(code);
    AddDrawing(std::move(qr));
  }

  void DrawPicture(long x, long y, const SurfacePtr& picture, double ratio, long width, long height, long orientation) {
    const int ownWidth = cairo_image_surface_get_width(picture.get());
    const int ownHeight = cairo_image_surface_get_height(picture.get());
    double printedWidth = ownWidth, printedHeight = ownHeight;
    // A positive ratio overrides width and height: 200 x 100 at 0.5 prints as 100 x 50. With ratio
    // 0 the sides are set separately and a 0 keeps the picture's own size, so width 300 and height
    // 0 give 300 x 100, not a proportional enlargement.
    if (ratio > 0) {
      printedWidth *= ratio;
      printedHeight *= ratio;
    } else {
      if (width > 0) printedWidth = double(width);
      if (height > 0) printedHeight = double(height);
    }
    // The sides are capped separately, so a picture with only one side over the limit changes its
    // proportions.
    if (printedWidth > kMaxPrintedPictureSide || printedHeight > kMaxPrintedPictureSide) {
      Warning("picture size capped at " + std::to_string(kMaxPrintedPictureSide) + " dots per side");
      printedWidth = std::min<double>(printedWidth, kMaxPrintedPictureSide);
      printedHeight = std::min<double>(printedHeight, kMaxPrintedPictureSide);
    }
    PictureDrawing drawing;
    drawing.x = int(x), drawing.y = int(y), drawing.picture = picture;
    // Rounds to the nearest dot but keeps at least one: 3 pixels at ratio 0.1 come to 0.3, which
    // rounds to 0 and becomes 1.
    drawing.width = std::max(1, int(printedWidth + 0.5)), drawing.height = std::max(1, int(printedHeight + 0.5));
    drawing.orientation = int(orientation);
    AddDrawing(std::move(drawing));
  }

  struct PictureParameters {
    long x, y;
    double ratio;
    long width, height, orientation;
  };
  // Shared by both picture commands, which pass the same numbers from different field positions.
  // It checks them all before giving up, and its callers fetch or decode nothing when it returns
  // nullopt.
  std::optional<PictureParameters> PictureNumbers(const std::string& x, const std::string& y, const std::string& ratio,
                                                  const std::string& width, const std::string& height,
                                                  const std::string& orientation) {
    auto px = Whole(x, "x", -kMaxLabelSide, kMaxLabelSide);
    auto py = Whole(y, "y", -kMaxLabelSide, kMaxLabelSide);
    auto scale = ParseNumber(ratio);
    if (!scale) Error("scale \"" + ratio.substr(0, 40) + "\" is not a number");
    // Unlike Whole, this falls back to 1 instead of the nearest limit: 150 becomes 1, not 100. A
    // scale of 0 is kept, since it makes DrawPicture use width and height.
    if (scale && (*scale < 0 || *scale > 100)) {
      Warning("scale " + ratio.substr(0, 40) + " is out of range; 1 used");
      scale = 1;
    }
    auto w = Whole(width, "picture width", 0, kMaxPrintedPictureSide);
    auto h = Whole(height, "picture height", 0, kMaxPrintedPictureSide);
    auto o = Whole(orientation, "picture rotation", 0, 5);
    if (!px || !py || !scale || !w || !h || !o) return std::nullopt;
    return PictureParameters{*px, *py, *scale, *w, *h, *o};
  }

  // Decodes a picture within what is left of the job's pixel budget; null (reported) on failure.
  SurfacePtr Decode(std::string_view bytes, const std::string& what) {
    const long left = std::max(0L, limits_.picturePixels - pixelsDecoded_);
    Result<DecodedPicture> decoded = DecodePicture(bytes, std::min(left, kMaxPicturePixels));
    if (!decoded) {
      Error(what + ": " + decoded.error());
      return nullptr;
    }
    if (const auto* refused = std::get_if<PictureTooLarge>(&*decoded)) {
      // Below the decoder's own limit, what bounds the picture is the job's budget.
      if (left < kMaxPicturePixels)
        Error("a job decodes at most " + std::to_string(limits_.picturePixels) + " pixels of pictures; " + what +
              " not drawn");
      else
        Error(what + ": " + refused->why);
      return nullptr;
    }
    SurfacePtr surface = std::get<SurfacePtr>(*std::move(decoded));
    // Only a decoded picture is charged; a broken or refused one leaves the budget as it was. The
    // cast to long comes before the multiplication so that the product is not computed in int.
    pixelsDecoded_ +=
        long(cairo_image_surface_get_width(surface.get())) * cairo_image_surface_get_height(surface.get());
    return surface;
  }

  // Fetches within what is left of the job's time for picture fetches.
  Result<std::string> Fetch(const std::string& address) {
    using namespace std::chrono;
    // The cast drops fractions, so with 0.6 ms left the result is 0 and the fetch is refused.
    const auto left = duration_cast<milliseconds>(limits_.fetchTime - fetchTime_);
    if (left <= milliseconds(0))
      return Fail("a job spends at most " + std::to_string(limits_.fetchTime.count()) +
                  " ms fetching pictures, and that time is used up");
    FetchLimits fetchLimits;
    // With 300 ms left, a longer default timeout is shortened to 300 ms, so the last fetch is not
    // granted more than the job still has.
    fetchLimits.timeout = std::min(fetchLimits.timeout, left);
    const auto started = steady_clock::now();
    Result<std::string> fetched = fetch_(address, fetchLimits);
    // Failed fetches are charged too, so addresses that time out use up the job's allowance.
    fetchTime_ += steady_clock::now() - started;
    return fetched;
  }

  // The cache holds a null surface for an address that failed, so the entry itself says whether to
  // draw. A missing picture is an error in the report, and the label can still be printed without
  // it.
  void DrawPictureFromAddress(const std::vector<std::string>& f) {
    auto numbers = PictureNumbers(f[0], f[1], f[4], f[5], f[6], f[7]);
    if (!numbers) return;
    if (f[2].size() > 16) Warning("graphic name longer than 16 characters");
    const std::string& address = f[3];
    auto cached = pictures_.find(address);
    if (cached == pictures_.end()) {
      SurfacePtr surface;
      const Result<std::string> fetched = Fetch(address);
      if (!fetched)
        Error("picture " + address.substr(0, 200) + " not fetched: " + fetched.error());
      else
        surface = Decode(*fetched, "picture " + address.substr(0, 200));
      // A failure is remembered too: the job does not ask the same address again for every label.
      cached = pictures_.emplace(address, surface).first;
    } else if (!cached->second) {
      Error("picture " + address.substr(0, 200) + " unavailable (it failed earlier in this job)");
    }
    if (cached->second)
      DrawPicture(numbers->x, numbers->y, cached->second, numbers->ratio, numbers->width, numbers->height,
                  numbers->orientation);
  }

  void DrawPictureFromData(const std::vector<std::string>& f) {
    auto numbers = PictureNumbers(f[0], f[1], f[3], f[4], f[5], f[6]);
    if (!numbers) return;
    // The same data on every label of a job is decoded once, and counted once against the budget.
    auto cached = dataPictures_.find(f[7]);
    if (cached == dataPictures_.end()) {
      SurfacePtr surface;
      auto bytes = DecodeBase64(f[7]);
      if (!bytes)
        Error("picture data is not Base64");
      else
        surface = Decode(*bytes, "picture data");
      cached = dataPictures_.emplace(f[7], surface).first;
    } else if (!cached->second) {
      Error("picture data unavailable (it failed earlier in this job)");
    }
    if (cached->second)
      DrawPicture(numbers->x, numbers->y, cached->second, numbers->ratio, numbers->width, numbers->height,
                  numbers->orientation);
  }

  void WriteTag(const std::vector<std::string>& f) {
    auto mode = Whole(f[0], "read/write mode", 0, 1);
    // Form and bank are not read through Whole, because capping would change their meaning: bank 5
    // capped to 3 would send the data to another bank.
    auto form = ParseWhole(f[1]);
    auto bank = ParseWhole(f[4]);
    if (!mode || !form) {
      if (!form) Error("data form is not a number");
      return;
    }
    if (*mode == 0) {
      Warning("read mode has no effect");
      return;
    }
    if (!bank || (*bank != 0 && *bank != 1 && *bank != 3)) {
      Error("memory bank must be 0, 1 or 3");
      return;
    }
    PendingTagWrite pending;
    pending.bank = static_cast<TagBank>(*bank);
    // Unusable data is not reported here; the error travels in pending.write until PrintLabel. The
    // new write replaces an earlier one even when its own data is bad.
    pending.write = PrepareTagWrite(int(*form), pending.bank, f[5], tagRules_.epcCapacityBits);
    pending.data = f[5].substr(0, 64);
    if (pendingWrite_) Warning("a second tag write for the same label replaces the first");
    pendingWrite_ = std::move(pending);
  }

  // Tells the sink of a PTK_PrintLabel that printed nothing, whichever way it ends.
  struct Unprinted {
    Job& job;
    long order, printedBefore;
    // Runs on an early return and on an exception alike. It compares the label count with the one
    // at the start, so a command that printed some of its labels before stopping sends no notice.
    ~Unprinted() {
      if (job.report_.labelsPrinted == printedBefore)
        job.sink_.NotPrinted(order, job.lastError_.empty() ? "not printed" : job.lastError_);
    }
  };

  void PrintLabel(const std::vector<std::string>& f) {
    // Cleared first, so that the reason given to the sink comes from this command and not from an
    // earlier one.
    lastError_.clear();
    // The order number goes up for a command that ends up printing nothing too, which lets the
    // sink tell which one failed.
    const Unprinted unprinted{*this, ++labelOrder_, report_.labelsPrinted};
    auto labels = Whole(f[0], "number of labels", 1, 65535);
    auto copies = Whole(f[1], "copies", 1, 65535);
    if (!labels || !copies) return;
    if (labelWidth_ == 0 || labelHeight_ == 0) {
      Error("label size not set (PTK_SetLabelWidth and PTK_SetLabelHeight come first); nothing printed");
      drawings_.clear();
      pendingWrite_.reset();
      return;
    }
    long count = *labels * *copies;
    const long room = std::max(0L, limits_.labels - report_.labelsPrinted);
    // With a limit of 100, 95 labels printed and 3 x 4 = 12 asked for, room is 5: 7 are counted as
    // not printed and 5 go on.
    if (count > room) {
      Error("a job prints at most " + std::to_string(limits_.labels) + " labels; the rest were not printed");
      report_.labelsNotPrinted += count - room;
      count = room;
    }

    if (pendingWrite_ && !pendingWrite_->write && !tagRules_.printBadDataAsVoid) {
      Error("tag data \"" + pendingWrite_->data + "\" cannot be written (" + pendingWrite_->write.error() +
            "); label not printed");
      // The count was already cut to the room left, so labels over the job's limit are not counted
      // twice.
      report_.labelsNotPrinted += count;
      drawings_.clear();
      pendingWrite_.reset();
      return;
    }

    PrintedLabel label;
    label.order = unprinted.order;
    label.width = labelWidth_, label.height = labelHeight_;
    // The label points at the job's own drawings, and below at the local PNG. Both are gone or
    // emptied after this call, so a sink that needs them later must copy them.
    label.drawings = &drawings_;
    if (pendingWrite_) {
      if (pendingWrite_->write) {
        // Only EPC data reaches the label; a valid write to another bank leaves epc empty.
        if (pendingWrite_->bank == TagBank::Epc) label.epc = *pendingWrite_->write;
      } else {
        label.voidMark = "VOID1";
        label.tagError = pendingWrite_->write.error();
        Error("tag write failed (" + pendingWrite_->write.error() + "); label marked VOID1");
      }
    }
    for (const auto& drawing : drawings_) {
      if (auto* text = std::get_if<TextDrawing>(&drawing)) label.texts.push_back(text->text);
      if (auto* qr = std::get_if<QrDrawing>(&drawing)) label.qrData.push_back(qr->data);
    }

    // Nothing is drawn that could not be stored.
    if (count > 0) {
      // The first reason that applies is reported. A store error from an earlier label comes
      // first, so the sink is not asked for room again once it has failed.
      std::string stop;
      if (!storeError_.empty()) {
        stop = storeError_;
      } else if (const Status space = sink_.HasRoom(); !space) {
        stop = "label " + std::to_string(report_.labelsPrinted + 1) + " not stored: " + space.error();
      } else if (bytesWritten_ >= limits_.bytesWritten) {
        stop = "a job writes at most " + std::to_string(limits_.bytesWritten) +
               " bytes of label pictures; the rest were not printed";
      } else if (DrawingSpent()) {
        stop = "a job draws at most " + std::to_string(limits_.drawPixels) + " pixels in " +
               std::to_string(limits_.drawTime.count()) + " ms; the rest were not printed";
      }
      if (!stop.empty()) {
        Error(stop);
        report_.labelsNotPrinted += count;
        // A count of 0 skips both the drawing and the loop, while the clean-up at the end still
        // runs.
        count = 0;
      }
    }

    // Stays empty when the sink wants no picture; its size is then 0 and the copies add nothing to
    // the byte budget.
    std::string png;
    // The drawing counts against the budget whoever draws it, this printer or the sink.
    if (count > 0) drawWork_ += LabelWork();
    if (count > 0 && sink_.WantsPicture()) {
      const auto started = std::chrono::steady_clock::now();
      SurfacePtr surface = renderer_.Render(labelWidth_, labelHeight_, drawings_, label.voidMark);
      if (!surface) {
        Error("out of memory for the label picture; nothing printed");
        count = 0;
      } else {
        png = LabelRenderer::EncodePng(surface.get());  // every copy is the same picture
      }
      drawTime_ += std::chrono::steady_clock::now() - started;
    }
    label.png = &png;
    for (long i = 0; i < count; ++i) {
      // Checked before each copy: with a limit of 1000 bytes and a picture of 300, three copies
      // make 900 and the fourth is refused. If 5 were asked for, i is 3 and 2 are counted as not
      // printed.
      if (bytesWritten_ + png.size() > limits_.bytesWritten) {
        Error("a job writes at most " + std::to_string(limits_.bytesWritten) +
              " bytes of label pictures; the rest were not printed");
        report_.labelsNotPrinted += count - i;
        break;
      }
      // The number runs through the whole job, while copy starts again at 1 with each
      // PTK_PrintLabel.
      label.number = report_.labelsPrinted + 1;
      label.copy = i + 1;
      if (const Status stored = sink_.Store(label); !stored) {
        // Kept for the rest of the job, so later print commands stop with this same message before
        // drawing anything.
        storeError_ = "label " + std::to_string(label.number) + " not stored: " + stored.error();
        Error(storeError_);
        report_.labelsNotPrinted += count - i;
        break;
      }
      // Counted only after the sink has stored the label, so a failed one uses neither a number
      // nor any bytes.
      bytesWritten_ += png.size();
      ++report_.labelsPrinted;
      if (!label.voidMark.empty()) ++report_.voidLabels;
    }
    // The next label starts empty but keeps the size and the decoded pictures.
    drawings_.clear();
    pendingWrite_.reset();
  }

  // Tested before work starts, not during it, so a label begun just under a limit is finished and
  // may go over it.
  bool DrawingSpent() const { return drawWork_ >= limits_.drawPixels || drawTime_ >= limits_.drawTime; }

  // The pixels drawing the current label touches: the label and each QR code and picture on it.
  std::uint64_t LabelWork() const {
    // A 780 x 420 label is 327,600 pixels; a QR code of 25 modules at 4 dots adds 100 x 100 =
    // 10,000. Texts add nothing. The casts make the products 64-bit.
    std::uint64_t work = std::uint64_t(labelWidth_) * std::uint64_t(labelHeight_);
    for (const auto& drawing : drawings_) {
      if (auto* qr = std::get_if<QrDrawing>(&drawing)) {
        const std::uint64_t side = std::uint64_t(qr->side) * std::uint64_t(qr->magnification);
        work += side * side;
      } else if (auto* picture = std::get_if<PictureDrawing>(&drawing)) {
        work += std::uint64_t(picture->width) * std::uint64_t(picture->height);
      }
    }
    return work;
  }

  LabelRenderer& renderer_;
  const PictureFetcher& fetch_;
  const JobLimits& limits_;
  const TagRules& tagRules_;
  LabelSink& sink_;
  JobReport report_;
  // In pixels, with QR encoding converted to the same unit by kQrEncodeCost.
  std::uint64_t drawWork_ = 0;
  std::chrono::steady_clock::duration drawTime_{};
  std::string storeError_;  // once a label could not be stored, no more are drawn
  std::string lastError_;   // the last error of the PTK_PrintLabel being carried out
  long labelOrder_ = 0;
  long pixelsDecoded_ = 0;
  std::uint64_t bytesWritten_ = 0;
  std::chrono::steady_clock::duration fetchTime_{};
  // Position of the current command counted from 1, or 0 for remarks about the whole job.
  std::size_t index_ = 0;
  std::string name_;

  bool portOpen_ = false;
  // Zero means not set yet: the setters cap a size to at least 1, so a job cannot set 0 itself.
  int labelWidth_ = 0, labelHeight_ = 0;
  std::vector<Drawing> drawings_;
  std::optional<PendingTagWrite> pendingWrite_;
  std::map<std::string, SurfacePtr> pictures_;      // by address
  std::map<std::string, SurfacePtr> dataPictures_;  // by Base64 text
};

}  // namespace

Printer::Printer(LabelRenderer& renderer, PictureFetcher fetch, JobLimits limits)
    : renderer_(renderer), fetch_(std::move(fetch)), limits_(limits) {}

JobReport Printer::Run(const std::vector<CommandEntry>& commands, LabelSink& sink) {
  // A fresh Job gives the power-on state. It lives only for this call, so its references to the
  // printer's members and the sink stay valid.
  Job job(renderer_, fetch_, limits_, tagRules_, sink);
  return job.Run(commands);
}

}  // namespace korvane::printer_sim

// The rules of the Windows layer that need no Windows call: blit-size
// fix-ups and the DIB row conversion, the key and mouse message handling,
// the joystick reading, the sound command texts and file candidates, the
// command-line quoting and the listing pattern, the core count and the
// processor name. The Windows files call them around the system calls;
// they also build on Linux, so their tests run natively as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/joystick.h"
#include "platform/sysinfo.h"

// --- Presentation -----------------------------------------------------------

// Fixes a drawing-area size up to the size that is blitted: a few known
// widths are narrowed to known good ones, every other width that is not a
// multiple of 4 goes down to the next multiple of 4; the height changes only
// for 646 x 505 (shown as 640 x 500).
void present_fix_blit_size(int* width, int* height);

// Bytes per row of a 24-bit DIB of the given width (rows are padded to 4).
size_t present_dib_stride(int width);

// Drawing areas above this many pixels are converted on two threads when
// the caller allows it.
inline constexpr int64_t PRESENT_SPLIT_PIXELS = 32768;

// Whether DIB row `row` belongs to the second conversion thread: the rows
// whose index has bit 7 set, so that each thread converts runs of 128 rows.
inline bool present_row_of_helper(int row) { return (row & 128) != 0; }

// Writes DIB row `row` (0 = bottom row on screen) of a used_width x
// used_height picture from an RGB24 frame of frame_width x frame_height
// (rows top-down), as B, G, R bytes. The same size copies pixel for pixel;
// another size takes the nearest source pixel, the columns stepping from
// 0.4 by frame_width / used_width. Source rows and columns are clamped to
// the frame, so no enlargement reads past it.
void present_convert_row(const uint8_t* frame, int frame_width, int frame_height, int used_width,
                         int used_height, int row, uint8_t* out);

// --- Keyboard and mouse -----------------------------------------------------

// Virtual-key numbers of the keys with a code of their own (the system's
// values; the Windows files check them against its headers).
inline constexpr int WIN_VK_BACK = 0x08;
inline constexpr int WIN_VK_CLEAR = 0x0C;
inline constexpr int WIN_VK_RETURN = 0x0D;
inline constexpr int WIN_VK_SHIFT = 0x10;
inline constexpr int WIN_VK_CONTROL = 0x11;
inline constexpr int WIN_VK_MENU = 0x12;
inline constexpr int WIN_VK_ESCAPE = 0x1B;
inline constexpr int WIN_VK_PRIOR = 0x21;
inline constexpr int WIN_VK_NEXT = 0x22;
inline constexpr int WIN_VK_END = 0x23;
inline constexpr int WIN_VK_HOME = 0x24;
inline constexpr int WIN_VK_LEFT = 0x25;
inline constexpr int WIN_VK_UP = 0x26;
inline constexpr int WIN_VK_RIGHT = 0x27;
inline constexpr int WIN_VK_DOWN = 0x28;
inline constexpr int WIN_VK_PRINT = 0x2A;
inline constexpr int WIN_VK_SNAPSHOT = 0x2C;
inline constexpr int WIN_VK_INSERT = 0x2D;
inline constexpr int WIN_VK_DELETE = 0x2E;
inline constexpr int WIN_VK_LWIN = 0x5B;
inline constexpr int WIN_VK_RWIN = 0x5C;
inline constexpr int WIN_VK_NUMPAD0 = 0x60;
inline constexpr int WIN_VK_MULTIPLY = 0x6A;
inline constexpr int WIN_VK_ADD = 0x6B;
inline constexpr int WIN_VK_SUBTRACT = 0x6D;
inline constexpr int WIN_VK_DECIMAL = 0x6E;
inline constexpr int WIN_VK_DIVIDE = 0x6F;
inline constexpr int WIN_VK_F1 = 0x70;
inline constexpr int WIN_VK_F12 = 0x7B;

// The key code of a virtual key of the table, -1 for a key that the
// keyboard layout translates instead. `extended` is the extended-key flag
// of the key message: the cursor block's keys have it, the keypad's keys
// that send the same virtual keys (NumLock off) do not and give the
// keypad's characters, as the keypad digits (NumLock on) do.
int input_table_code(int virtual_key, int extended);

// The key code of a key message: the table's code, else the one character
// the keyboard layout gives (`character`, -1 when it gives none or more
// than one), else 0. The same keys give the same codes as on Linux.
int input_virtual_key_code(int virtual_key, int extended, int character);

// One window message as the pump hands it to the input state.
enum class WinInputKind { kOther, kMouseMove, kLeftDown, kLeftUp, kRightDown, kRightUp, kWheel,
                          kKeyDown, kKeyUp };

struct WinInputEvent {
  WinInputKind kind = WinInputKind::kOther;
  int x = 0, y = 0;      // client position of a mouse move
  int wheel = 0;         // signed wheel turn
  int virtual_key = 0;   // key messages: the virtual key (0..255)
  int extended = 0;      // key messages: the extended-key flag
  int code = 0;          // key messages: its key code (table or layout), 0 when none
};

// Input state of the Windows pump beyond the shared tables.
struct WinInputState {
  int close_countdown = 0;   // frames during which a close request does not quit
  int no_core_count = 0;     // NUMBER_OF_PROCESSORS was unset at the last window open
  int key_codes[512] = {};   // code each virtual key (extended ones from 256) went down as, -1 when up
  int key_codes_ready = 0;   // key_codes holds -1 for every key
};

extern WinInputState g_win_input;

// Starts a pump: clears the pressed table, the wheel flags and the motion
// sums.
void input_begin_pump();

// Applies one message to the shared key and mouse state; true when the
// message ends the pump (a button press, a wheel turn, a key going down, a
// key while the close countdown runs). A key goes to pressed only on its
// change from up to down; its release clears both the code it now
// translates to and the code it went down as. window_width/height scale the
// pointer position; an empty size leaves the position as it was.
bool input_apply_event(const WinInputEvent& e, int window_width, int window_height);

// Ends a pump: counts the close countdown down and restarts it while Enter
// or Esc is held (only while the no-core-count flag is set).
void input_end_pump();

// The window procedure's answer to a close request: whether it sets the
// quit flag (always without the no-core-count flag; else only when the
// countdown is 0, which then restarts it at 2).
bool input_close_request_quits();

// --- Joystick ---------------------------------------------------------------

// Raw joystick positions as the system reports them (0..65535, centre 32768).
struct WinJoystickReading {
  unsigned axes[JOYSTICK_AXES] = {};   // x, y, z, r, u, v
  unsigned buttons = 0;                // bit i = button i
};

// What the first data read decided.
struct WinJoystickFlags {
  int first_read_done = 0;
  int zr_absent = 0;
  int uv_absent = 0;
};

// A raw axis value centred on 0, with the dead zone 31969..33567 giving 0.
int joystick_axis_value(unsigned raw);

// Stores one reading into the joystick state; 3 when something moved
// (an axis pair by more than 1000, a button changed), else 4.
int joystick_apply_reading(const WinJoystickReading& reading, WinJoystickFlags* flags,
                           JoystickState* state);

// --- Sound ------------------------------------------------------------------

// Whether a sound name is looked up at all: longer than 3 characters and
// without "STOPSIG". Shorter names and these only stop the channel.
bool audio_name_plays(const char* name);

// Whether a name is decoded and played as PCM (.ogg or .wav in either case).
bool audio_name_is_pcm(const char* name);

// The media control device type by the file name: "MPEGVideo", "waveaudio",
// "sequencer", or null for any other name.
const char* audio_mci_device_type(const char* name);

// Whether an alias is a plain word (letters, digits, '_'), so that it
// cannot add words to a command. The channels use their number.
bool audio_mci_alias_valid(const char* alias);

// The open command of a media file: folder prefix and path in quotes, the
// device type and the alias. False, with nothing written, when the prefix
// or the path holds a quote (it would end the quoted name early) or the
// alias is not a plain word.
bool audio_mci_open_command(const char* prefix, const char* path, const char* type,
                            const char* alias, std::string* command);

// A command on an alias: "<verb> <alias>" and an optional " <tail>"; empty
// when the alias is not a plain word.
std::string audio_mci_alias_command(const char* verb, const char* alias, const char* tail = nullptr);

// Folders (printf forms of the name) tried for a PCM sound file after the
// name and its bare file name; the last one is used when none exists.
extern const char* const kAudioFileFolders[];
extern const size_t kAudioFileFolderCount;

// Folders tried for a media file that does not exist under its own name.
extern const char* const kAudioMciFolders[];
extern const size_t kAudioMciFolderCount;

// Folder prefixes of the media open command, tried after no prefix.
extern const char* const kAudioMciPrefixes[];
extern const size_t kAudioMciPrefixCount;

// --- Launcher and listing ----------------------------------------------------

// One argument quoted so that the command-line splitting of the C runtime
// (and CommandLineToArgv) gives it back unchanged: in quotes when empty or
// holding blanks, tabs or quotes; backslashes before a quote doubled.
std::string launcher_quote_argument(std::string_view argument);

// Whether a program name is a batch file (.bat or .cmd in any case, also
// with the trailing dots and blanks the system ignores): the system runs
// those through the command interpreter.
bool launcher_is_batch(std::string_view name);

// The command line for the command interpreter that runs a batch file with
// one argument (none when argument is null), so that the interpreter sees
// no operator, redirection or variable in them:
//   cmd.exe /d /e:on /v:off /s /c ""<script>" <argument>"
// The argument is quoted unless it holds only letters, digits and
// # $ * + - . / : ? @ \ _ (empty ones too); a quote inside is doubled (the
// interpreter's own escape, so every other character stays inside quotes)
// and each % in script and argument is followed by %cd:~,%, a substitution
// that expands to nothing, so that %NAME% never expands while the % itself
// stays. The batch file receives the argument as %1 in that quoted form
// (%~1 drops the outer quotes). False, with nothing written, when the
// script holds a quote or either holds a line end, which would end the
// command early.
bool launcher_batch_command_line(std::string_view script, const char* argument, std::string* line);

// The search pattern of a folder listing: the folder ("." when null or
// empty, cut to 9999 characters), then "*" when it ends in '\' or '/',
// else "\*". So "\", "/" and "C:\" list the root of a drive.
std::string dir_list_pattern(const char* folder);

// The capacity of the listing array after it filled up to capacity - 9:
// grown by 500 while that stays below 2000, else by 1500.
size_t dir_list_grown_capacity(size_t capacity);

// --- System information ---------------------------------------------------------

// The core count from the text of NUMBER_OF_PROCESSORS: its number when it
// is above 1, else 1 (unset, 0, 1 or not a number).
int sysinfo_count_from_text(const char* text);

// Fills the vendor, model, name ("vendor model", at most 255 characters)
// and the six-core flag of info from the two registry texts.
void sysinfo_compose_name(const char* vendor, const char* model, CpuInfo* info);

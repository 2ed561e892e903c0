/*
 * Draws the core's dialogs and message boxes on the controlling terminal with ncurses and turns
 * keys into the actions of a user. RunModal repeats one cycle until the dialog ends: Draw paints
 * all visible windows afresh from their views, a key is read, HandleKey passes it to the core, and
 * posted messages are delivered. ShowMessageBox has its own loop and paints its box over the same
 * picture. Begin and End enclose each loop and are counted, so a box or dialog opened from within
 * another shares its screen. Meanwhile standard error is held in a temporary file, which the last
 * End replays.
 */
#include "tui.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "view.h"

// Must come before the header, which declares the wide-character functions such as get_wch under
// this setting.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace {

constexpr int kCellWidth = 4;   // dialog units across one cell
constexpr int kCellHeight = 8;  // dialog units down one row
constexpr const wchar_t* kHints =
    L" Tab/Shift-Tab: move   Space: press   Up/Down: change   Enter: OK   Esc: Cancel ";

struct Area {
    int row, col, rows, cols;
};

// The cells a child's rectangle covers, from its parent's client origin.
Area CellsOf(const RECT& r, int originRow, int originCol) {
    // Both edges are converted and then subtracted, so controls that touch still touch in cells. A
    // control from 6 to 13 covers columns 1 and 2, and its neighbour from 13 starts at column 3;
    // dividing the width of 7 would give one cell and leave a gap. At least one cell remains, so a
    // thin control stays visible.
    const int row = originRow + r.top / kCellHeight, col = originCol + r.left / kCellWidth;
    return Area{row, col, std::max(1, r.bottom / kCellHeight - r.top / kCellHeight),
                std::max(1, r.right / kCellWidth - r.left / kCellWidth)};
}

// What a label shows: '&' marks the mnemonic and "&&" is an ampersand.
std::wstring Label(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        // Line breaks are found by '\n' alone, so the '\r' of a "\r\n" pair is dropped. A single
        // '&' at the very end has nothing to mark and is shown.
        if (text[i] != L'\r') out.push_back(text[i]);
    }
    return out;
}

std::vector<std::wstring> Lines(const std::wstring& text) {
    // Starts with one line, so even an empty text gives one.
    std::vector<std::wstring> lines(1);
    for (wchar_t c : text) {
        if (c == L'\n') lines.emplace_back();
        else lines.back().push_back(c);
    }
    return lines;
}

void Put(int row, int col, const std::wstring& text, int width, attr_t attr, short pair = 0) {
    // Also keeps a negative width from turning into a huge length in the cast below.
    if (width <= 0 || row < 0 || row >= LINES) return;
    std::wstring shown = text.substr(0, static_cast<size_t>(width));
    // Control characters would move the cursor or upset the layout, so they are shown as '?'.
    for (wchar_t& c : shown)
        if (!std::iswprint(static_cast<wint_t>(c))) c = L'?';
    attr_set(attr, pair, nullptr);
    mvaddnwstr(row, col, shown.c_str(), static_cast<int>(shown.size()));
    // Attributes stay set in curses until changed, so they are put back for whatever is drawn
    // next.
    attr_set(A_NORMAL, 0, nullptr);
}

void Fill(const Area& a, attr_t attr, short pair = 0) {
    const std::wstring blank(static_cast<size_t>(std::max(a.cols, 0)), L' ');
    for (int r = 0; r < a.rows; ++r) Put(a.row + r, a.col, blank, a.cols, attr, pair);
}

void Frame(const Area& a, const std::wstring& title, attr_t attr) {
    if (a.rows < 2 || a.cols < 2) return;
    attr_set(attr, 0, nullptr);
    mvhline(a.row, a.col + 1, ACS_HLINE, a.cols - 2);
    mvhline(a.row + a.rows - 1, a.col + 1, ACS_HLINE, a.cols - 2);
    mvvline(a.row + 1, a.col, ACS_VLINE, a.rows - 2);
    mvvline(a.row + 1, a.col + a.cols - 1, ACS_VLINE, a.rows - 2);
    mvaddch(a.row, a.col, ACS_ULCORNER);
    mvaddch(a.row, a.col + a.cols - 1, ACS_URCORNER);
    mvaddch(a.row + a.rows - 1, a.col, ACS_LLCORNER);
    mvaddch(a.row + a.rows - 1, a.col + a.cols - 1, ACS_LRCORNER);
    attr_set(A_NORMAL, 0, nullptr);
    // Drawn after the border, over its top line, and cut so that two cells remain free at either
    // end.
    if (!title.empty()) Put(a.row, a.col + 2, L" " + title + L" ", a.cols - 4, attr);
}

// The nearest of the terminal's eight colours.
short TerminalColour(COLORREF c) {
    // Curses numbers its colours by bits: red 1, green 2, blue 4. RGB(255, 128, 0) gives 1 + 2 =
    // 3, which is yellow.
    return static_cast<short>((GetRValue(c) >= 128 ? 1 : 0) | (GetGValue(c) >= 128 ? 2 : 0) |
                              (GetBValue(c) >= 128 ? 4 : 0));
}

Area TopLevelArea(const KvWindowView& v) {
    // The two extra rows and columns are for the border. A window of 208 by 126 takes 17 rows and
    // 54 columns; on 24 lines it starts at row (24 - 1 - 17) / 2 = 3, since the bottom line
    // belongs to the hints. A window too large for the terminal starts at 0.
    const int rows = (v.rect.bottom - v.rect.top) / kCellHeight + 2;
    const int cols = (v.rect.right - v.rect.left) / kCellWidth + 2;
    return Area{std::max(0, (LINES - 1 - rows) / 2), std::max(0, (COLS - cols) / 2), rows, cols};
}

}  // namespace

struct KvTerminalRenderer::Screen {
    SCREEN* screen = nullptr;
    FILE* terminal = nullptr;  // the controlling terminal: standard input and output may carry data
    // Number of Begin calls not yet matched by End; the screen is open while it is above 0.
    int depth = 0;
    // The real standard error while it is redirected into held, otherwise -1.
    int savedStderr = -1;
    FILE* held = nullptr;
    // Curses pair numbers by text and background colour, for the current screen.
    std::map<std::pair<short, short>, short> pairs;
    // Where the text cursor belongs after a Draw; -1 when no editable field has the focus.
    int cursorRow = -1, cursorCol = -1;

    bool Begin();
    void End();
    short Pair(COLORREF text, COLORREF background);
    void Draw(const std::wstring& status = L"");
    void DrawChildren(HWND parent, int originRow, int originCol);
    void DrawControl(const KvWindowView& v, const Area& a);
    void HandleKey(HWND dialog, bool keyCode, wint_t key);
};

bool KvTerminalRenderer::Screen::Begin() {
    if (depth++ > 0) return true;
    if (!TerminalAvailable()) {
        depth = 0;
        return false;
    }
    std::fflush(stderr);
    // Text written to standard error would land in the middle of the dialogs, so it goes to this
    // file for now. If the file cannot be made, standard error stays as it is.
    held = std::tmpfile();
    if (held) {
        savedStderr = dup(STDERR_FILENO);
        dup2(fileno(held), STDERR_FILENO);
    }
    terminal = std::fopen("/dev/tty", "r+");
    screen = terminal ? newterm(nullptr, terminal, terminal) : nullptr;
    if (!screen) {
        // End does its work when the count falls from 1 to 0, so this call undoes the redirection
        // and closes the terminal.
        depth = 1;
        End();
        return false;
    }
    set_term(screen);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // Escape is also the first byte of the arrow keys' sequences. Curses waits this many
    // milliseconds for the rest before it reports Escape alone.
    set_escdelay(25);
    if (has_colors()) {
        start_color();
        use_default_colors();
    }
    // Pairs defined on an earlier screen do not exist on this one.
    pairs.clear();
    return true;
}

void KvTerminalRenderer::Screen::End() {
    if (--depth > 0) return;
    depth = 0;
    if (screen) {
        // The terminal's modes are restored first; its stream is closed after that, because the
        // screen writes through it.
        endwin();
        delscreen(screen);
        screen = nullptr;
    }
    if (terminal) {
        std::fclose(terminal);
        terminal = nullptr;
    }
    if (savedStderr >= 0) {
        // Pushes out what is still buffered while the descriptor leads to the file, so that it is
        // replayed in order with the rest.
        std::fflush(stderr);
        dup2(savedStderr, STDERR_FILENO);
        close(savedStderr);
        savedStderr = -1;
    }
    if (held) {  // what was written meanwhile, now that the terminal is the terminal again
        std::rewind(held);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, held)) > 0;) std::fwrite(buffer, 1, n, stderr);
        std::fclose(held);
        held = nullptr;
    }
}

short KvTerminalRenderer::Screen::Pair(COLORREF text, COLORREF background) {
    if (!has_colors()) return 0;
    const auto key = std::make_pair(TerminalColour(text), TerminalColour(background));
    auto it = pairs.find(key);
    if (it != pairs.end()) return it->second;
    // Numbers start at 1, as pair 0 is the terminal's default. Callers take 0 to mean no colour,
    // which is also the answer once the terminal has no pairs left.
    const short pair = static_cast<short>(pairs.size() + 1);
    if (pair >= COLOR_PAIRS) return 0;
    init_pair(pair, key.first, key.second);
    pairs[key] = pair;
    return pair;
}

void KvTerminalRenderer::Screen::DrawControl(const KvWindowView& v, const Area& a) {
    // Focus shows as reverse video and a control that takes no input is dimmed.
    const bool focused = v.handle == GetFocus() && v.takesInput;
    attr_t attr = v.takesInput ? A_NORMAL : A_DIM;
    if (focused) attr |= A_REVERSE;
    const std::wstring label = Label(v.text);
    switch (v.kind) {
        case KvControlKind::Static: {
            if ((v.style & SS_TYPEMASK) == SS_BITMAP) {
                const std::wstring text = v.imageLabel.empty() ? L"[bitmap " + std::to_wstring(v.image) + L"]" : v.imageLabel;
                Fill(a, A_DIM);
                Put(a.row, a.col + 1, text, a.cols - 1, A_BOLD);
                break;
            }
            const KvStaticLook look = KvStaticColours(v.handle);
            const short pair = look.brushGiven ? Pair(look.text, look.background) : 0;
            if (pair) Fill(a, attr, pair);
            const std::vector<std::wstring> lines = Lines(label);
            // Lines below the control's area are left out.
            for (int r = 0; r < a.rows && r < static_cast<int>(lines.size()); ++r) {
                const int len = static_cast<int>(lines[size_t(r)].size());
                int col = a.col;
                // Each line is aligned by itself: 4 characters in 10 cells start 3 cells in when
                // centred and 6 when right-aligned. A line that is too long starts at the left and
                // is cut.
                if ((v.style & SS_TYPEMASK) == SS_CENTER) col += std::max(0, (a.cols - len) / 2);
                if ((v.style & SS_TYPEMASK) == SS_RIGHT) col += std::max(0, a.cols - len);
                Put(a.row + r, col, lines[size_t(r)], a.cols, attr, pair);
            }
            break;
        }
        case KvControlKind::Button:
            switch (v.style & BS_TYPEMASK) {
                case BS_GROUPBOX: Frame(a, label, v.takesInput ? A_NORMAL : A_DIM); break;
                case BS_CHECKBOX:
                case BS_AUTOCHECKBOX:
                case BS_3STATE:
                case BS_AUTO3STATE:
                    // A state other than checked or unchecked is the third state, shown as [-].
                    Put(a.row, a.col, (v.checked == BST_CHECKED ? L"[x] " : v.checked ? L"[-] " : L"[ ] ") + label,
                        a.cols, attr);
                    break;
                case BS_RADIOBUTTON:
                case BS_AUTORADIOBUTTON:
                    Put(a.row, a.col, (v.checked ? L"(*) " : L"( ) ") + label, a.cols, attr);
                    break;
                default: {
                    const std::wstring text = L"[ " + label + L" ]";
                    const attr_t bold = (v.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? A_BOLD : A_NORMAL;
                    Put(a.row, a.col + std::max(0, (a.cols - int(text.size())) / 2), text, a.cols, attr | bold);
                }
            }
            break;
        case KvControlKind::Edit: {
            const bool readOnly = (v.style & ES_READONLY) != 0;
            const int width = a.cols;
            // A long text shows its end, with one cell left for the cursor: "abcdefg" in 5 cells
            // appears as "defg", with the cursor in the fifth cell.
            const std::wstring shown = static_cast<int>(v.text.size()) >= width
                                           ? v.text.substr(v.text.size() - size_t(std::max(width - 1, 0)))
                                           : v.text;
            // Padded to the full width so that the underline marks the whole field, even an empty
            // one.
            Put(a.row, a.col, shown + std::wstring(size_t(std::max(0, width - int(shown.size()))), L' '), width,
                attr | (readOnly ? 0 : A_UNDERLINE));
            if (focused && !readOnly) {
                cursorRow = a.row;
                cursorCol = a.col + static_cast<int>(shown.size());
            }
            break;
        }
        case KvControlKind::ComboBox: {
            // Two cells are reserved for the arrow mark.
            const int width = std::max(a.cols - 2, 1);
            std::wstring text = v.text.substr(0, size_t(width));
            text.resize(size_t(width), L' ');
            Put(a.row, a.col, text + L" v", a.cols, attr | A_UNDERLINE);
            break;
        }
        case KvControlKind::UpDown: Put(a.row, a.col, L"^v", a.cols, attr); break;
        case KvControlKind::Trackbar: {
            const int inner = std::max(a.cols - 2, 1);
            std::wstring bar(size_t(inner), L'-');
            // At least 1, so that an empty range does not divide by zero.
            const int span = std::max(v.upper - v.lower, 1);
            // With a range of 0 to 100 and 11 inner cells, position 50 puts the mark at 50 * 10 /
            // 100 = 5, the middle one. Positions outside the range stay at the ends.
            bar[size_t(std::clamp((v.pos - v.lower) * (inner - 1) / span, 0, inner - 1))] = L'|';
            Put(a.row, a.col, L"[" + bar + L"]", a.cols, attr);
            break;
        }
        default: break;
    }
}

void KvTerminalRenderer::Screen::DrawChildren(HWND parent, int originRow, int originCol) {
    for (HWND child : KvChildWindows(parent)) {
        KvWindowView v;
        if (!KvViewWindow(child, &v) || !v.visible) continue;
        const Area a = CellsOf(v.rect, originRow, originCol);
        // A dialog inside a dialog, such as a property page, gets no border; its children are
        // placed from its own corner.
        if (v.kind == KvControlKind::Dialog) {
            Fill(a, A_NORMAL);
            DrawChildren(child, a.row, a.col);
        } else {
            DrawControl(v, a);
        }
    }
}

void KvTerminalRenderer::Screen::Draw(const std::wstring& status) {
    erase();
    cursorRow = cursorCol = -1;
    for (HWND top : KvTopLevelWindows()) {
        KvWindowView v;
        if (!KvViewWindow(top, &v) || !v.visible) continue;
        const Area a = TopLevelArea(v);
        Fill(a, A_NORMAL);
        Frame(a, Label(v.text), v.takesInput ? A_BOLD : A_DIM);
        // One cell in from the corner, to clear the border.
        DrawChildren(top, a.row + 1, a.col + 1);
    }
    Put(LINES - 1, 0, status.empty() ? kHints : status, COLS, A_REVERSE);
    // Comes after all the drawing, because each output call moves the cursor.
    if (cursorRow >= 0) {
        curs_set(1);
        move(cursorRow, cursorCol);
    } else {
        curs_set(0);
    }
    refresh();
}

void KvTerminalRenderer::Screen::HandleKey(HWND dialog, bool keyCode, wint_t key) {
    HWND focus = GetFocus();
    KvWindowView f;
    // f is filled in just when a window has the focus, so what follows must test hasFocus, or
    // editable, which implies it, before using f.
    const bool hasFocus = focus && KvViewWindow(focus, &f) && f.takesInput;
    // The low two style bits give the kind of combo box; a plain drop-down can be typed into,
    // while a drop-down list cannot.
    const bool editable = hasFocus && (f.kind == KvControlKind::Edit ||
                                       (f.kind == KvControlKind::ComboBox && (f.style & 3) == CBS_DROPDOWN));
    auto step = [&](int delta, bool vertical) {
        if (!hasFocus) return;
        if (vertical && f.kind == KvControlKind::ComboBox && !f.items.empty()) {
            const int last = static_cast<int>(f.items.size()) - 1;
            // With nothing selected, Down takes the first item and Up the last. Otherwise the
            // selection moves by one and stops at the ends.
            KvUserSelect(focus, f.curSel < 0 ? (delta > 0 ? 0 : last) : std::clamp(f.curSel + delta, 0, last));
        } else if (f.kind == KvControlKind::Trackbar && !vertical) {
            KvUserSlide(focus, delta);
        } else if (HWND upDown = KvUpDownOfBuddy(focus)) {
            KvWindowView u;
            // The arrows must run along the control's own direction. Up arrives as -1 but has to
            // raise the value, so the vertical delta is negated.
            if (KvViewWindow(upDown, &u) && (u.style & UDS_ARROWKEYS) && vertical == !(u.style & UDS_HORZ))
                KvUserSpin(upDown, vertical ? -delta : delta);
        } else if (f.kind == KvControlKind::Button && (f.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
            const std::vector<HWND> group = KvRadioGroup(focus);
            const auto at = std::find(group.begin(), group.end(), focus);
            if (at == group.end()) return;
            const size_t n = group.size(), i = static_cast<size_t>(at - group.begin());
            // Wraps round in both directions; adding n - 1 steps back without going below zero. In
            // a group of 3, Left from index 0 gives (0 + 2) % 3 = 2.
            KvUserClick(group[(i + (delta > 0 ? 1 : n - 1)) % n]);
        }
    };
    auto backspace = [&] {
        // KvUserType takes the whole new text, not one key. If typing would replace the text,
        // Backspace clears all of it.
        if (editable) KvUserType(focus, f.replaceOnType || f.text.empty() ? L"" : f.text.substr(0, f.text.size() - 1));
    };
    // Function keys and characters share one range of numbers, so keyCode decides which of the two
    // switches applies.
    if (keyCode) {
        switch (key) {
            case KEY_BTAB: KvUserTab(dialog, true); break;
            case KEY_ENTER: KvUserEnter(dialog); break;
            case KEY_BACKSPACE:
            case KEY_DC: backspace(); break;
            case KEY_UP: step(-1, true); break;
            case KEY_DOWN: step(1, true); break;
            case KEY_LEFT: step(-1, false); break;
            case KEY_RIGHT: step(1, false); break;
            default: break;
        }
        return;
    }
    switch (key) {
        case L'\t': KvUserTab(dialog, false); return;
        case L'\n':
        case L'\r': KvUserEnter(dialog); return;
        case 27: KvUserEscape(dialog); return;
        // Depending on the terminal, Backspace arrives as 127 or as 8.
        case 127:
        case 8: backspace(); return;
        default: break;
    }
    if (!hasFocus) return;
    // Space presses a button; in an editable field it falls through to the next branch and is
    // typed.
    if (key == L' ' && f.kind == KvControlKind::Button) {
        KvUserClick(focus);
    } else if (editable && std::iswprint(key)) {
        KvUserType(focus, (f.replaceOnType ? std::wstring() : f.text) + static_cast<wchar_t>(key));
    }
}

KvTerminalRenderer::KvTerminalRenderer() : m_screen(std::make_unique<Screen>()) {}

KvTerminalRenderer::~KvTerminalRenderer() {
    if (m_screen->depth > 0) {
        // Makes this End the last one, however many Begin calls are still open.
        m_screen->depth = 1;
        m_screen->End();
    }
}

bool KvTerminalRenderer::TerminalAvailable() {
    // Opening succeeds if the process has a controlling terminal, even when its standard input and
    // output are redirected.
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void KvTerminalRenderer::RunModal(HWND dialog) {
    // The dialog is left open here; the core then ends it with -1.
    if (!m_screen->Begin()) return;
    while (!KvDialogHasEnded(dialog)) {
        m_screen->Draw();
        wint_t key = 0;
        const int kind = get_wch(&key);
        if (kind == ERR) {  // the terminal is gone: nobody can answer
            EndDialog(dialog, IDCANCEL);
            break;
        }
        // A resize is not input: the next pass just draws everything for the new size.
        if (kind == KEY_CODE_YES && key == KEY_RESIZE) continue;
        m_screen->HandleKey(dialog, kind == KEY_CODE_YES, key);
        // Done before the loop tests for the end, so that a dialog closed by a posted message
        // stops here without another key.
        KvDispatchPostedMessages();
    }
    m_screen->End();
}

int KvTerminalRenderer::ShowMessageBox(HWND, const std::wstring& text, const std::wstring& caption, UINT type) {
    struct Choice {
        const wchar_t* label;
        int answer;
    };
    std::vector<Choice> choices;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: choices = {{L"OK", IDOK}, {L"Cancel", IDCANCEL}}; break;
        case MB_YESNO: choices = {{L"Yes", IDYES}, {L"No", IDNO}}; break;
        // Types not listed above get a single OK, so choices is not empty and the modulo below has
        // no zero divisor.
        default: choices = {{L"OK", IDOK}}; break;
    }
    if (!m_screen->Begin()) return 0;
    const std::vector<std::wstring> lines = Lines(text);
    // A caption of 10 characters needs 16 cells: the caption, the blank on either side of it and
    // the two cells Frame leaves free at each end. Text lines need 4 more than their length, for
    // border and blank on both sides.
    int width = static_cast<int>(caption.size()) + 6;
    for (const std::wstring& line : lines) width = std::max(width, static_cast<int>(line.size()) + 4);
    width = std::min(std::max(width, 24), std::max(COLS - 2, 10));
    size_t chosen = 0;
    int answer = 0;
    // None of the answers is 0, so 0 stands for not yet answered.
    while (!answer) {
        // Repaints the dialogs first, as the box is not a window of the core and Draw would
        // otherwise wipe it.
        m_screen->Draw();
        // Besides the text: two borders, a blank row and the row of buttons.
        const int rows = static_cast<int>(lines.size()) + 4;
        const Area a{std::max(0, (LINES - 1 - rows) / 2), std::max(0, (COLS - width) / 2), rows, width};
        Fill(a, A_NORMAL);
        Frame(a, caption, A_BOLD);
        for (size_t i = 0; i < lines.size(); ++i) Put(a.row + 1 + int(i), a.col + 2, lines[i], width - 4, A_NORMAL);
        int col = a.col + 2;
        for (size_t i = 0; i < choices.size(); ++i) {
            const std::wstring button = std::wstring(L"[ ") + choices[i].label + L" ]";
            Put(a.row + rows - 2, col, button, a.col + width - 1 - col, i == chosen ? A_REVERSE : A_NORMAL);
            col += static_cast<int>(button.size()) + 2;
        }
        curs_set(0);
        refresh();
        wint_t key = 0;
        const int kind = get_wch(&key);
        // Losing the terminal and pressing Escape both give the last choice: Cancel, No, or OK
        // when it stands alone. Keys not handled here, a resize among them, lead to another pass
        // that redraws the box.
        if (kind == ERR) answer = choices.back().answer;
        else if (kind == KEY_CODE_YES && (key == KEY_LEFT || key == KEY_RIGHT || key == KEY_BTAB))
            chosen = (chosen + (key == KEY_RIGHT ? 1 : choices.size() - 1)) % choices.size();
        else if (kind == KEY_CODE_YES && key == KEY_ENTER) answer = choices[chosen].answer;
        else if (kind != KEY_CODE_YES && key == L'\t') chosen = (chosen + 1) % choices.size();
        else if (kind != KEY_CODE_YES && (key == L'\n' || key == L'\r' || key == L' ')) answer = choices[chosen].answer;
        else if (kind != KEY_CODE_YES && key == 27) answer = choices.back().answer;
    }
    m_screen->End();
    return answer;
}

// The reference the start-up benchmark holds the door against: a small
// ncurses program that starts, draws a full screen in colour with a prompt
// on it, and waits for a key.
#include <curses.h>

#include <clocale>

int main() {
    std::setlocale(LC_ALL, "");
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    start_color();
    init_pair(1, COLOR_WHITE, COLOR_BLUE);
    init_pair(2, COLOR_YELLOW, COLOR_BLACK);
    attron(COLOR_PAIR(1));
    for (int row = 0; row < LINES - 1; ++row) mvhline(row, 0, ' ', COLS);
    mvaddstr(0, 2, "A reference screen");
    attroff(COLOR_PAIR(1));
    attron(COLOR_PAIR(2) | A_BOLD);
    mvaddstr(LINES - 1, 0, "Please enter your first name:");
    attroff(COLOR_PAIR(2) | A_BOLD);
    refresh();
    getch();
    endwin();
    return 0;
}

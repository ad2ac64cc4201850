// Program entry. The start-up sequence and the command loop are filled in by
// the shell.
int main() { return 0; }

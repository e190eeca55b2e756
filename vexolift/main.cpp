// Entry point of vexolift; the front end arrives with the foundation work.
int main() { return 0; }

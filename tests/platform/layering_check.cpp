// Built with every object of one of the layer's libraries (see CMakeLists.txt):
// linking is the check; running it does nothing.
int main() { return 0; }

#include "app/velmora_app.h"

int main(int argc, char** argv) { return velmora::run_velmora(argc, argv); }

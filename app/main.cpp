#include "app/velmora_app.h"

int main(int argc, char** argv) { velmora::run_velmora(argc, argv); }

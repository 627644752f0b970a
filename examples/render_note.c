/* render_note: calvor's command line through libcalvor.
 *
 *   render_note <infile> <outfile> <tone> <velocity> [<flags> <offset> <length_req>
 *               <fixed_length> <endblank> <volume> <modulation> [<tempo> <pitch_bend>]]
 *
 * Takes exactly calvor's arguments, asks the provider module that the loadmodule environment
 * variable names (any case of the name), and writes the same note file and cache files as
 * calvor. The lines calvor would print after its version lines go to standard output; the exit
 * code is calvor's.
 *
 * Build: cc render_note.c $(pkg-config --cflags --libs calvor), or with CMake:
 *   find_package(Calvor REQUIRED)  target_link_libraries(render_note PRIVATE Calvor::calvor) */
#include <calvor.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif

/* The library's lines, printed as they come. */
static void CALVOR_CALL print_line(void* context, const char* text, size_t size) {
  (void)context;
  fwrite(text, 1, size, stdout);
}

#ifdef _WIN32
/* A UTF-16 text of Windows as the UTF-8 the library takes; NULL when memory runs out. */
static char* utf8_of(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  char* out = n > 0 ? (char*)malloc((size_t)n) : NULL;
  if (out != NULL) WideCharToMultiByte(CP_UTF8, 0, text, -1, out, n, NULL, NULL);
  return out;
}

/* The module the environment names; Windows compares the names without regard to case. */
static char* module_from_environment(void) {
  const wchar_t* value = _wgetenv(L"loadmodule");
  return value != NULL ? utf8_of(value) : NULL;
}
#else
extern char** environ;

/* The value of the first variable named loadmodule in any case, as calvor looks it up. */
static char* module_from_environment(void) {
  static const char name[] = "loadmodule";
  char** e;
  for (e = environ; e != NULL && *e != NULL; ++e) {
    size_t i = 0;
    while (name[i] != '\0') {
      char c = (*e)[i];
      if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
      if (c != name[i]) break;
      ++i;
    }
    if (name[i] == '\0' && (*e)[i] == '=') {
      char* copy = (char*)malloc(strlen(*e + i + 1) + 1);
      if (copy != NULL) strcpy(copy, *e + i + 1);
      return copy;
    }
  }
  return NULL;
}
#endif

static int run(int argc, const char* const* argv) {
  calvor_note_request request;
  calvor_error error;
  calvor_status status;
  char* module;

  memset(&error, 0, sizeof error);
  error.struct_size = sizeof error;
  calvor_note_request_init(&request);
  if (calvor_note_request_from_arguments(&request, argc, argv, &error) != CALVOR_OK) {
    printf("Usage is ...\n");
    printf(
        "render_note <infile> <outfile> <tone> <velocity> <flags> <offset> <length_req> "
        "<fixed_length> <endblank> <volume> <modulation>\n");
    return error.exit_code;
  }
  module = module_from_environment();
  request.module = module;
  request.on_line = print_line;

  status = calvor_render_note(&request, NULL, &error);
  free(module);
  if (status != CALVOR_OK) {
    fprintf(stderr, "render_note: %s\n", error.message);
    return error.exit_code;
  }
  return 0;
}

#ifdef _WIN32
int wmain(int argc, wchar_t** wargv) {
  char** argv = (char**)calloc((size_t)argc + 1, sizeof(char*));
  int i, code;
  if (argv == NULL) return -1;
  for (i = 0; i < argc; ++i) {
    argv[i] = utf8_of(wargv[i]);
    if (argv[i] == NULL) return -1;
  }
  code = run(argc, (const char* const*)argv);
  for (i = 0; i < argc; ++i) free(argv[i]);
  free(argv);
  return code;
}
#else
int main(int argc, char** argv) { return run(argc, (const char* const*)argv); }
#endif

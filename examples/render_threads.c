/* render_threads: a list of notes rendered through libcalvor by several threads at once.
 *
 *   render_threads <threads> <list>
 *
 * Each line of the list is one note: calvor's arguments (infile outfile tone velocity flags
 * offset length_req fixed_length endblank volume modulation [tempo pitch_bend]) separated by
 * spaces or tabs; a field "-" stands for an empty text, a line starting with '#' is skipped.
 * Thread t renders notes t, t + threads, t + 2 threads, ... Many notes of one sample may run at
 * the same time, and its cache files are read and written as each note needs them. Prints one
 * line per note and exits with 0 when every note was written, else with 1.
 *
 * Build: cc render_threads.c $(pkg-config --cflags --libs calvor) -lpthread (or with CMake,
 * find_package(Calvor) and find_package(Threads)). */
#include <calvor.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

#define MAX_FIELDS 14
#define MAX_LINE 4096

typedef struct note {
  char line[MAX_LINE];
  const char* argv[MAX_FIELDS];
  int argc;
  calvor_status status;
  char message[256];
} note;

typedef struct worker {
  note* notes;
  int count;
  int first;
  int step;
} worker;

/* Splits n->line into the argument vector (argv[0] the program name, as for calvor). */
static void split_fields(note* n) {
  char* p = n->line;
  n->argv[0] = "render_threads";
  n->argc = 1;
  while (*p != '\0' && n->argc < MAX_FIELDS) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') *p++ = '\0';
    if (*p == '\0') break;
    n->argv[n->argc++] = p;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
  }
  {
    int i;
    for (i = 1; i < n->argc; ++i)
      if (strcmp(n->argv[i], "-") == 0) n->argv[i] = "";
  }
}

static void render(note* n) {
  calvor_note_request request;
  calvor_error error;
  memset(&error, 0, sizeof error);
  error.struct_size = sizeof error;
  calvor_note_request_init(&request);
  n->status = calvor_note_request_from_arguments(&request, n->argc, n->argv, &error);
  if (n->status == CALVOR_OK) n->status = calvor_render_note(&request, NULL, &error);
  if (n->status != CALVOR_OK) snprintf(n->message, sizeof n->message, "%s", error.message);
}

#ifdef _WIN32
static unsigned __stdcall work(void* arg)
#else
static void* work(void* arg)
#endif
{
  worker* w = (worker*)arg;
  int i;
  for (i = w->first; i < w->count; i += w->step) render(&w->notes[i]);
  return 0;
}

int main(int argc, char** argv) {
  FILE* list;
  note* notes = NULL;
  worker* workers;
  int count = 0, capacity = 0, threads, i, failed = 0;
  char line[MAX_LINE];

  if (argc != 3 || (threads = atoi(argv[1])) < 1) {
    fprintf(stderr, "usage: render_threads <threads> <list>\n");
    return 2;
  }
  list = fopen(argv[2], "r");
  if (list == NULL) {
    fprintf(stderr, "render_threads: cannot open %s\n", argv[2]);
    return 2;
  }
  while (fgets(line, sizeof line, list) != NULL) {
    if (line[0] == '#' || strspn(line, " \t\r\n") == strlen(line)) continue;
    if (count == capacity) {
      note* more;
      capacity = capacity ? 2 * capacity : 16;
      more = (note*)realloc(notes, (size_t)capacity * sizeof *notes);
      if (more == NULL) return 2;
      notes = more;
    }
    memset(&notes[count], 0, sizeof notes[count]);
    memcpy(notes[count].line, line, sizeof line);
    split_fields(&notes[count]);
    ++count;
  }
  fclose(list);

  workers = (worker*)calloc((size_t)threads, sizeof *workers);
  if (workers == NULL) return 2;
  {
#ifdef _WIN32
    HANDLE* handles = (HANDLE*)calloc((size_t)threads, sizeof *handles);
#else
    pthread_t* handles = (pthread_t*)calloc((size_t)threads, sizeof *handles);
#endif
    if (handles == NULL) return 2;
    for (i = 0; i < threads; ++i) {
      workers[i].notes = notes;
      workers[i].count = count;
      workers[i].first = i;
      workers[i].step = threads;
#ifdef _WIN32
      handles[i] = (HANDLE)_beginthreadex(NULL, 0, work, &workers[i], 0, NULL);
      if (handles[i] == 0) return 2;
#else
      if (pthread_create(&handles[i], NULL, work, &workers[i]) != 0) return 2;
#endif
    }
    for (i = 0; i < threads; ++i) {
#ifdef _WIN32
      WaitForSingleObject(handles[i], INFINITE);
      CloseHandle(handles[i]);
#else
      pthread_join(handles[i], NULL);
#endif
    }
    free(handles);
  }

  for (i = 0; i < count; ++i) {
    const char* outfile = notes[i].argc > 2 ? notes[i].argv[2] : "?";
    if (notes[i].status == CALVOR_OK) {
      printf("%s: written\n", outfile);
    } else {
      printf("%s: %s\n", outfile, notes[i].message);
      failed = 1;
    }
  }
  free(workers);
  free(notes);
  return failed;
}

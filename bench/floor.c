/* The least work a directory walker can do, as a yardstick for the walk
 * benchmarks: open each directory relative to its parent's descriptor with
 * openat(O_DIRECTORY | O_NOFOLLOW), read it with getdents64 and recurse into
 * the entries that are directories. Nothing is matched, described or printed.
 *
 *   floor [-d] DIR
 *
 * -d prints the path of every directory it opens (DIR first), so a check can
 * compare the directories it visits with find's. Entries of type DT_UNKNOWN
 * (file systems that do not fill in d_type) are described with fstatat to
 * learn whether they are directories; on the usual file systems that never
 * happens. An entry that cannot be opened gets a line on standard error and
 * the exit status 1; the walk goes on. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The same size as the C library's readdir buffer. */
enum { kBufSize = 32 * 1024 };

static int printDirs;
static int failed;
/* One read buffer per depth, allocated on first use and reused. */
static char** buffers;
static size_t nBuffers;
/* The current directory's path, kept only with -d. */
static char* path;
static size_t pathCap;

static char* bufferAt(size_t depth) {
  if (depth >= nBuffers) {
    size_t n = nBuffers ? nBuffers * 2 : 16;
    while (n <= depth) n *= 2;
    char** grown = realloc(buffers, n * sizeof *grown);
    if (!grown) {
      perror("floor");
      exit(2);
    }
    memset(grown + nBuffers, 0, (n - nBuffers) * sizeof *grown);
    buffers = grown;
    nBuffers = n;
  }
  if (!buffers[depth] && !(buffers[depth] = malloc(kBufSize))) {
    perror("floor");
    exit(2);
  }
  return buffers[depth];
}

/* Appends "/name" to the path at length len; returns the new length. */
static size_t pathPush(size_t len, const char* name) {
  size_t n = strlen(name);
  if (len + n + 2 > pathCap) {
    size_t cap = pathCap ? pathCap : 256;
    while (cap < len + n + 2) cap *= 2;
    char* grown = realloc(path, cap);
    if (!grown) {
      perror("floor");
      exit(2);
    }
    path = grown;
    pathCap = cap;
  }
  if (len > 0 && path[len - 1] != '/') path[len++] = '/';
  memcpy(path + len, name, n + 1);
  return len + n;
}

static void walk(int parent, const char* name, size_t depth, size_t len) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (printDirs) printf("%s\n", path);
  if (fd < 0) {
    fprintf(stderr, "floor: %s: %s\n", printDirs ? path : name, strerror(errno));
    failed = 1;
    return;
  }
  char* buf = bufferAt(depth);
  for (;;) {
    ssize_t got = getdents64(fd, buf, kBufSize);
    if (got == 0) break;
    if (got < 0) {
      fprintf(stderr, "floor: %s: %s\n", printDirs ? path : name, strerror(errno));
      failed = 1;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      struct dirent64* e = (struct dirent64*)(buf + at);
      at += e->d_reclen;
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) type = DT_DIR;
      }
      if (type != DT_DIR) continue;
      size_t sub = printDirs ? pathPush(len, n) : 0;
      walk(fd, n, depth + 1, sub);
      if (printDirs) path[len] = 0;
    }
  }
  close(fd);
}

int main(int argc, char** argv) {
  int i = 1;
  if (i < argc && strcmp(argv[i], "-d") == 0) {
    printDirs = 1;
    ++i;
  }
  if (argc - i != 1) {
    fprintf(stderr, "usage: floor [-d] DIR\n");
    return 2;
  }
  size_t len = printDirs ? pathPush(0, argv[i]) : 0;
  walk(AT_FDCWD, argv[i], 0, len);
  return failed;
}

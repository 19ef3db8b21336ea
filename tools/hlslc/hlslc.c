/* hlslc: compiles one HLSL file to a DXBC blob with vkd3d-shader.
 *
 *   hlslc -T PROFILE -E ENTRY [-D NAME[=VALUE]]... [-I DIR]... -o OUT.cso [--disasm OUT.asm] IN.hlsl
 *   hlslc --jobs
 *
 * With --jobs it reads compile jobs from stdin, one a line (the arguments of the first form
 * separated by tabs), compiles them in order and answers each on stdout with a line
 * "STATUS LENGTH" (the exit status the job would have had alone, the byte length of its
 * messages) followed by those messages, flushed before the next job is read; one process then
 * serves many compiles. It ends at the end of its input with status 0.
 *
 * Matrices pack column-major (the Direct3D compilers' default). Includes are looked up beside
 * the including file, then in the -I folders in order. Exit status 0 on success; the
 * compiler's messages go to stderr. Profiles of shader model 1-3 (vs_2_0, ps_3_0, ...) give
 * Direct3D 9 byte code instead of a DXBC blob. */
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vkd3d_shader.h"

/* The library reads its debug channels from this variable. */
const char *const vkd3d_dbg_env_name = "VKD3D_SHADER_DEBUG";

enum { MAX_ITEMS = 64 };

static const char *include_dirs[MAX_ITEMS];
static unsigned int include_dir_count;
/* Where a job's messages go: stderr, or the job's buffer in --jobs mode. */
static FILE *log_file;

static bool read_file(const char *path, struct vkd3d_shader_code *code)
{
    FILE *file = fopen(path, "rb");
    long size;
    char *data;

    if (!file)
        return false;
    if (fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0)
    {
        fclose(file);
        return false;
    }
    data = malloc(size + 1);
    if (!data || fread(data, 1, size, file) != (size_t)size)
    {
        free(data);
        fclose(file);
        return false;
    }
    fclose(file);
    data[size] = 0;
    code->code = data;
    code->size = size;
    return true;
}

static bool write_file(const char *path, const void *data, size_t size)
{
    FILE *file = fopen(path, "wb");
    bool ok;

    if (!file)
        return false;
    ok = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

static char source_dir[4096];

/* Reads DIR/NAME; false when it cannot be read or its path does not fit (a path cut short would
 * name another file). */
static bool read_in_dir(const char *dir, const char *filename, struct vkd3d_shader_code *out)
{
    char path[4096];
    int length = snprintf(path, sizeof(path), "%s/%s", dir, filename);

    return length >= 0 && (size_t)length < sizeof(path) && read_file(path, out);
}

static int open_include(const char *filename, bool local, const char *parent_data, void *context,
        struct vkd3d_shader_code *out)
{
    unsigned int i;

    (void)local;
    (void)parent_data;
    (void)context;
    if (filename[0] == '/')
        return read_file(filename, out) ? VKD3D_OK : VKD3D_ERROR;
    if (read_in_dir(source_dir, filename, out))
        return VKD3D_OK;
    for (i = 0; i < include_dir_count; ++i)
    {
        if (read_in_dir(include_dirs[i], filename, out))
            return VKD3D_OK;
    }
    fprintf(log_file, "hlslc: cannot open include %s\n", filename);
    return VKD3D_ERROR;
}

static void close_include(const struct vkd3d_shader_code *code, void *context)
{
    (void)context;
    free((void *)code->code);
}

static int usage(void)
{
    fprintf(log_file, "usage: hlslc -T PROFILE -E ENTRY [-D NAME[=VALUE]]... [-I DIR]... -o OUT "
            "[--disasm OUT.asm] IN.hlsl\n       hlslc --jobs\n");
    return 2;
}

/* One compile from its arguments (argv[0] is not read); the exit status it deserves. Every
 * piece of state the previous job set is reset here. */
static int compile_job(int argc, char **argv)
{
    struct vkd3d_shader_macro macros[MAX_ITEMS];
    unsigned int macro_count = 0;
    const char *profile = NULL, *entry = NULL, *output = NULL, *disasm = NULL, *input = NULL;
    struct vkd3d_shader_code source, blob, text;
    struct vkd3d_shader_compile_option option;
    struct vkd3d_shader_preprocess_info preprocess;
    struct vkd3d_shader_hlsl_source_info hlsl;
    struct vkd3d_shader_compile_info info;
    char *messages = NULL, *slash;
    bool legacy;
    int i, result;

    include_dir_count = 0;
    for (i = 1; i < argc; ++i)
    {
        const char *arg = argv[i];
        if (i + 1 < argc && !strcmp(arg, "-T"))
            profile = argv[++i];
        else if (i + 1 < argc && !strcmp(arg, "-E"))
            entry = argv[++i];
        else if (i + 1 < argc && !strcmp(arg, "-o"))
            output = argv[++i];
        else if (i + 1 < argc && !strcmp(arg, "--disasm"))
            disasm = argv[++i];
        else if (i + 1 < argc && !strcmp(arg, "-I") && include_dir_count < MAX_ITEMS)
            include_dirs[include_dir_count++] = argv[++i];
        else if (i + 1 < argc && !strcmp(arg, "-D") && macro_count < MAX_ITEMS)
        {
            char *definition = argv[++i], *equals = strchr(definition, '=');
            if (equals)
                *equals = 0;
            macros[macro_count].name = definition;
            macros[macro_count].value = equals ? equals + 1 : "1";
            ++macro_count;
        }
        else if (arg[0] != '-' && !input)
            input = arg;
        else
            return usage();
    }
    if (!profile || !entry || !output || !input)
        return usage();
    if (!read_file(input, &source))
    {
        fprintf(log_file, "hlslc: cannot read %s\n", input);
        return 1;
    }
    /* "vs_2_0", "ps_3_0": the digit after the underscore is the shader model. */
    legacy = strlen(profile) > 3 && profile[2] == '_' && profile[3] >= '1' && profile[3] <= '3';
    snprintf(source_dir, sizeof(source_dir), "%s", input);
    if ((slash = strrchr(source_dir, '/')))
        *slash = 0;
    else
        strcpy(source_dir, ".");

    memset(&preprocess, 0, sizeof(preprocess));
    preprocess.type = VKD3D_SHADER_STRUCTURE_TYPE_PREPROCESS_INFO;
    preprocess.macros = macros;
    preprocess.macro_count = macro_count;
    preprocess.pfn_open_include = open_include;
    preprocess.pfn_close_include = close_include;

    memset(&hlsl, 0, sizeof(hlsl));
    hlsl.type = VKD3D_SHADER_STRUCTURE_TYPE_HLSL_SOURCE_INFO;
    hlsl.next = &preprocess;
    hlsl.entry_point = entry;
    hlsl.profile = profile;

    option.name = VKD3D_SHADER_COMPILE_OPTION_PACK_MATRIX_ORDER;
    option.value = VKD3D_SHADER_COMPILE_OPTION_PACK_MATRIX_COLUMN_MAJOR;

    memset(&info, 0, sizeof(info));
    info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
    info.next = &hlsl;
    info.source = source;
    info.source_type = VKD3D_SHADER_SOURCE_HLSL;
    info.target_type = legacy ? VKD3D_SHADER_TARGET_D3D_BYTECODE : VKD3D_SHADER_TARGET_DXBC_TPF;
    info.options = &option;
    info.option_count = 1;
    info.log_level = VKD3D_SHADER_LOG_WARNING;

    result = vkd3d_shader_compile(&info, &blob, &messages);
    free((void *)source.code);
    if (messages && *messages)
        fprintf(log_file, "%s", messages);
    vkd3d_shader_free_messages(messages);
    if (result < 0)
    {
        fprintf(log_file, "hlslc: %s failed to compile (%d)\n", input, result);
        return 1;
    }
    if (!write_file(output, blob.code, blob.size))
    {
        fprintf(log_file, "hlslc: cannot write %s\n", output);
        vkd3d_shader_free_shader_code(&blob);
        return 1;
    }
    if (disasm)
    {
        memset(&info, 0, sizeof(info));
        info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
        info.source = blob;
        info.source_type = legacy ? VKD3D_SHADER_SOURCE_D3D_BYTECODE : VKD3D_SHADER_SOURCE_DXBC_TPF;
        info.target_type = VKD3D_SHADER_TARGET_D3D_ASM;
        info.log_level = VKD3D_SHADER_LOG_WARNING;
        messages = NULL;
        result = vkd3d_shader_compile(&info, &text, &messages);
        vkd3d_shader_free_messages(messages);
        if (result < 0 || !write_file(disasm, text.code, text.size))
        {
            fprintf(log_file, "hlslc: cannot disassemble %s\n", input);
            if (result >= 0)
                vkd3d_shader_free_shader_code(&text);
            vkd3d_shader_free_shader_code(&blob);
            return 1;
        }
        vkd3d_shader_free_shader_code(&text);
    }
    vkd3d_shader_free_shader_code(&blob);
    return 0;
}

/* --jobs: one job a line on stdin, its answer on stdout (see the top of this file). */
static int run_jobs(void)
{
    char *line = NULL, *messages = NULL, *field, *argv[4 * MAX_ITEMS + 16];
    size_t line_capacity = 0, messages_size = 0;
    ssize_t length;
    int argc, status;

    while ((length = getline(&line, &line_capacity, stdin)) >= 0)
    {
        if (length > 0 && line[length - 1] == '\n')
            line[--length] = 0;
        argc = 0;
        argv[argc++] = "hlslc";
        for (field = strtok(line, "\t"); field && argc < (int)(sizeof(argv) / sizeof(argv[0]));
                field = strtok(NULL, "\t"))
            argv[argc++] = field;
        if (!(log_file = open_memstream(&messages, &messages_size)))
            return 1;
        status = field ? usage() : compile_job(argc, argv);
        fclose(log_file);
        log_file = stderr;
        printf("%d %zu\n", status, messages_size);
        fwrite(messages, 1, messages_size, stdout);
        free(messages);
        messages = NULL;
        if (fflush(stdout) != 0)
            return 1;
    }
    free(line);
    return 0;
}

int main(int argc, char **argv)
{
    log_file = stderr;
    if (argc == 2 && !strcmp(argv[1], "--jobs"))
        return run_jobs();
    return compile_job(argc, argv);
}

<?php
// Shared by the examples: reads the configuration file named on the command
// line and prints a transaction's status and reply.

/** The configuration file given as the first argument, read with tarv_load_config. */
function example_config(array $argv): array
{
    if (!isset($argv[1])) {
        fwrite(STDERR, "usage: php {$argv[0]} CONFIGURATION-FILE\n");
        exit(2);
    }
    $config = tarv_load_config($argv[1]);
    if ($config === []) {
        fwrite(STDERR, "cannot read the configuration file {$argv[1]}\n");
        exit(1);
    }
    return $config;
}

/** The name of a status constant, e.g. "TARV_S_OK" for 0. */
function status_name(int $status): string
{
    foreach (get_defined_constants(true)['tarvelon'] as $name => $value) {
        if (str_starts_with($name, 'TARV_S_') && $value === $status) {
            return $name;
        }
    }
    return 'unknown status';
}

function show_reply(string $title, int $status, array $reply): void
{
    echo "== $title\n";
    echo 'status: ', $status, ' (', status_name($status), ")\n";
    echo "reply:\n";
    ksort($reply);
    foreach ($reply as $name => $value) {
        echo "  $name = ", str_contains($value, "\n") ? "\n" . rtrim($value) : $value, "\n";
    }
    echo "\n";
}

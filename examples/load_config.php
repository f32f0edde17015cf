<?php
// Reads a configuration file of name=value lines into an array with
// tarv_load_config and shows it (passwords hidden).
require __DIR__ . '/show_reply.php';

$config = example_config($argv);
echo "== Configuration read from {$argv[1]}\n";
ksort($config);
foreach ($config as $name => $value) {
    $secret = stripos((string)$name, 'password') !== false;
    echo "  $name = ", $secret ? '********' : $value, "\n";
}
echo "\n";

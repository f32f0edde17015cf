--TEST--
php --ri tarvelon shows the module's one row
--FILE--
<?php
$command = escapeshellarg(PHP_BINARY) . ' -n -d extension=' . escapeshellarg(getenv('TARV_PHP_EXTENSION'))
    . ' --ri tarvelon';
echo shell_exec($command);
?>
--EXPECT--
tarvelon

tarvelon support => enabled

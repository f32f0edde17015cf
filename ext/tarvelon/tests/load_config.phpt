--TEST--
tarv_load_config: a file's pairs as an array, the first line of a repeated name winning; an empty array on any failure, without a warning
--FILE--
<?php
$dir = sys_get_temp_dir() . '/tarv_load_config_' . getmypid();
@mkdir($dir);
file_put_contents("$dir/empty.ini", '');
file_put_contents("$dir/merchant.ini", "# a comment=x\nmerchantID = shop1\nenableLog=true\n"
    . "merchantID=shop2\nno pair on this line\n42 = answer\n");

var_dump(tarv_load_config("$dir/merchant.ini"));
foreach ([
    'missing file' => ["$dir/missing.ini"],
    'empty file' => ["$dir/empty.ini"],
    'no argument' => [],
    'an array' => [["$dir/merchant.ini"]],
    'two arguments' => ["$dir/merchant.ini", 'x'],
    'a NUL in the name' => ["$dir/merchant.ini\0.txt"],
] as $case => $arguments) {
    echo $case, ': ', json_encode(tarv_load_config(...$arguments)), "\n";
}
unlink("$dir/empty.ini");
unlink("$dir/merchant.ini");
rmdir($dir);
?>
--EXPECT--
array(3) {
  [42]=>
  string(6) "answer"
  ["enableLog"]=>
  string(4) "true"
  ["merchantID"]=>
  string(5) "shop1"
}
missing file: []
empty file: []
no argument: []
an array: []
two arguments: []
a NUL in the name: []
